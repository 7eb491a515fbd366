/*
 * Supplies a POSIX-style shell script, held whole in one string, that applies, keeps or undoes an
 * update in a process apart from the program. Each mode passes the argument parsing and the lock
 * first; undo and keep then exit before the part that waits, saves, copies and restarts. Update
 * settles an earlier record before save_undo, since write_undo begins by deleting the saved copies
 * that record would need. The functions pass results through shell variables such as $errors,
 * $damage and $confirmation, so a later call can overwrite them, while the files in $state_dir
 * carry the state from one run to the next.
 */
#include "core/update/updater_script.h"

namespace zelvo::version_dialog {
namespace {

// Waits for the program, saves what the package replaces and notes what it adds beside the program,
// copies the package over the program folder one whole file at a time, the program file last,
// starts the new program and keeps the update only once that program says it has started; else,
// as after a failed copy, it undoes the copy and starts the old program again, always in the folder
// the program was started in. The same text undoes an update that a kill or a power cut stopped, and
// an undo that something stopped: an undo either ends whole or leaves its record for the next try.
// Whoever first acts on a record decides its fate, and the decision reaches the disk before the
// program folder changes: a keep renames the record, an undo marks it, and neither is turned back.
// An undo renames the saved copies back into place, so that it needs no room on the disk.
constexpr const char* UPDATER_SCRIPT = R"SH(#!/bin/sh
# Zelvo Player updater, with the update's lock open on descriptor 3.
# sh zelvo_player_updater.sh update PID EXTRACT_DIR APP_DIR PACKAGE CONFIRM_DIR WORK_DIR PROGRAM
#    LOG_FILE STATE_DIR [CONFIRM_SECONDS WAIT_SECONDS WAIT_NOTE_SECONDS]
#    started by the program right before it quits.
# sh -c SCRIPT zelvo_player_updater undo|keep APP_DIR STATE_DIR LOG_FILE CONFIRM_DIR
#    undo: run at a start that finds an update cut short; keep: run by a new program that said it
#    started once its updater was gone, and by a start that finds the update of such a program.
#    Either ends with 3, having changed nothing, when what undoes the update looks damaged; keep
#    ends with 4, having changed nothing, when the update's undo has begun or its new program has
#    not said that it started where this start looks for it. An undo that does not finish says why
#    on its standard output.
mode=$1
shift
case $mode in
update)
    pid=$1
    extract_dir=$2
    app_dir=$3
    update_zip=$4
    confirm_dir=$5
    work_dir=$6
    program=$7
    log_file=$8
    state_dir=$9
    confirm_seconds=${10:-120}
    wait_seconds=${11:-600}
    wait_note_seconds=${12:-30}
    ;;
undo | keep)
    app_dir=$1
    state_dir=$2
    log_file=$3
    confirm_dir=$4
    ;;
*)
    exit 2
    ;;
esac

# What undoes the update lives beside the program, on its disk, so that it outlasts a restart of the
# machine: the saved copies of what the package replaces, the list of what it adds, and the record
# that the copy is under way, which names the program file, the file by which the new program says
# it has started, and every file of the package. An undo marks the record before its first change;
# once the update is kept or undone, the record is renamed to say which until the files that would
# undo it are gone.
lock_file=$state_dir/zelvo_player_update.lock
record=$state_dir/record
saved_dir=$state_dir/saved
added_list=$state_dir/added
undoing_mark=$state_dir/undoing
kept_mark=$state_dir/kept
undone_mark=$state_dir/undone
# There from the moment the program hands its update to this script until the script ends: a start
# that finds it while the lock is held waits, as for a record.
handed_over=$state_dir/handed_over

# Only the new program is told where to say that it has started.
unset ZELVO_UPDATE_STARTED

# One line whatever the text holds: a name with a line break in it never splits it.
log() {
    printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$(printf '%s' "$1" | LC_ALL=C sed -z -e 's/\r/\\r/g' -e 's/\n/\\n/g')" >>"$log_file"
}

finish() {
    rm -f -- "$0" "$handed_over"
    exit "$1"
}

# The path $1 without "." parts and doubled or trailing slashes, left in $normal: the one form in
# which a start confirmation's name and the folder it must lie in compare.
normal_form() {
    normal=
    nf_rest=$1/
    while [ -n "$nf_rest" ]; do
        nf_part=${nf_rest%%/*}
        nf_rest=${nf_rest#*/}
        case $nf_part in
        '' | .) ;;
        *) normal=$normal/$nf_part ;;
        esac
    done
}

# Whether the record (or the mark it was renamed to) $1 names its start confirmation where the
# updater makes it: "started" in the update's own folder right below $confirm_dir, by an absolute
# name without a .. part. The name is left in $confirmation, that folder in $confirm_folder.
confirmation_sound() {
    confirmation=$(head -z -n 2 -- "$1" 2>/dev/null | tail -z -n +2 | tr -d '\000')
    normal_form "$confirm_dir"
    confirm_base=$normal
    normal_form "$confirmation"
    confirm_folder=${normal%/started}
    confirm_run=${confirm_folder#"$confirm_base"/}
    [ -n "$confirm_dir" ] && [ "$normal" = "$confirm_base/$confirm_run/started" ] && [ -n "$confirm_run" ] &&
        case $confirm_run in */* | ..) false ;; esac &&
        case $confirmation in /*) ;; *) false ;; esac &&
        case /$confirmation/ in */../*) false ;; esac
}

# What undoes an update acts only on names below the program folder. A record or a list of what
# was added that names an absolute path, one with a .. part or one in this folder, and a link in
# place of this folder, saved/, the list, the record or its undo mark, are taken for damage: nothing
# is changed, and what is wrong is left in $damage. A start confirmation named anywhere but where
# this run looks for one is no damage: it confirms nothing, and the update is undone.
state_sound() {
    for part in "$state_dir" "$saved_dir" "$added_list" "$record" "$undoing_mark"; do
        if [ -L "$part" ]; then
            damage="$part is a symbolic link."
            return 1
        fi
    done
    outside=$({
        if [ -f "$record" ]; then
            head -z -n 1 -- "$record" && tail -z -n +3 -- "$record"
        fi
        if [ -f "$added_list" ]; then
            cat -- "$added_list"
        fi
    } | LC_ALL=C grep -a -z -m 1 -E -e '^/' -e '(^|/)[.][.](/|$)' -e '^([.]?/+)*[.]zelvo_player_update(/|$)' |
        tr '\000' '\n')
    if [ -n "$outside" ]; then
        damage="It names a path that no update writes: $outside"
        return 1
    fi
}

# Logs why the record's start confirmation, when it is not where this run looks for one, confirms
# nothing: the update it names counts as not confirmed, and is undone.
log_unconfirmed() {
    confirmation_sound "$record" && return
    if [ -z "$confirm_dir" ]; then
        where="the private temporary folder cannot be used"
    else
        where="it looks in $confirm_dir"
    fi
    log "The update's start confirmation is not where this start looks for it ($where), so the update counts as not confirmed and is undone. The record names: ${confirmation:-nothing}"
}

# Whether the record's undo has begun: from then on it is finished, whatever its new program says.
being_undone() {
    [ -e "$undoing_mark" ] || [ -L "$undoing_mark" ]
}

# Whether the new program of the recorded update has said that it started: the file the updater
# named for it is there, reached through no link. Such an update is kept unless its undo has begun.
confirmed() {
    confirmation_sound "$record" && [ -f "$confirmation" ] && [ ! -L "$confirmation" ] &&
        [ ! -L "$confirm_folder" ] && [ ! -L "$confirm_base" ]
}

# The start confirmation's folder that the record or mark $1 names, when it is where the updater
# makes one, goes, and theirs with it once it is the last.
drop_confirmation() {
    if confirmation_sound "$1"; then
        rm -rf -- "$confirm_folder" || return 1
        rmdir -- "$confirm_base" 2>/dev/null
    fi
    return 0
}

# One update at a time. The program hands its lock over on descriptor 3; started any other way, the
# script takes the lock itself. While another update holds it, nothing is changed, not even this
# file, which that update wrote.
if ! { [ /dev/fd/3 -ef "$lock_file" ] && flock -n 3; } 2>/dev/null; then
    if ! { { [ "$mode" != update ] || mkdir -p -- "$state_dir"; } && command exec 3>>"$lock_file" &&
        flock -n 3; } 2>/dev/null; then
        log "Another update is being applied; this one changed nothing."
        exit 1
    fi
fi

# One step of a copy over the program folder, run on the paths below the folder copied from (./a/b),
# in batches, parents before children, after the step's name, the program folder and a path to pass
# over. A file is written beside its target under a temporary name (stage), flushed to disk with the
# folders (flush) and renamed over its target (commit), so that every program file is wholly old or
# wholly new at every moment. Folders that are missing are made with the mode of the folder copied;
# those that are there keep theirs. Clean removes what a stage left.
copy_step='
step=$1 app_dir=$2 skip=$3
shift 3
count=$#
while [ "$count" -gt 0 ]; do
    path=$1
    shift
    count=$((count - 1))
    target=$app_dir/$path
    temp=${target%/*}/.${target##*/}.zelvo-update
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        case $step in
        stage) [ -d "$target" ] || { mkdir -- "$target" && chmod --reference="$path" -- "$target"; } || exit 1 ;;
        flush) set -- "$@" "$target" ;;
        esac
        continue
    fi
    [ "$path" != "$skip" ] || continue
    case $step in
    stage)
        # Whatever stands at the temporary name goes first, a link included; cp then creates a new
        # file, which never writes through a link put there since.
        rm -f -- "$temp" && cp -P -p -- "$path" "$temp" || exit 1 ;;
    flush)
        if [ -f "$temp" ] && [ ! -L "$temp" ]; then
            set -- "$@" "$temp"
        fi ;;
    commit)
        mv -f -T -- "$temp" "$target" || exit 1 ;;
    clean)
        rm -f -- "$temp" ;;
    esac
done
[ "$step" != flush ] || [ "$#" -eq 0 ] || sync -- "$@"
'

# The step $2 on every path below the folder $1 but $3.
copy_step() {
    (cd -- "$1" && find . -exec sh -c "$copy_step" sh "$2" "$app_dir" "$3" {} +)
}

# Every file below $1 but $2 over the program folder, whole files only; what went wrong is left in
# $errors.
copy_over() {
    errors=$({ copy_step "$1" stage "$2" && copy_step "$1" flush "$2" && copy_step "$1" commit "$2" &&
        copy_step "$1" flush "$2"; } 2>&1)
}

# The file $2 (./a/b) below the folder $1 over the program folder, whole, flushed with its folder;
# none when $1 has no such file.
put_one() {
    [ -n "$2" ] && { [ -e "$1/$2" ] || [ -L "$1/$2" ]; } || return 0
    one_target=$app_dir/$2
    one_temp=${one_target%/*}/.${one_target##*/}.zelvo-update
    errors=$({ rm -f -- "$one_temp" && cp -P -p -- "$1/$2" "$one_temp" &&
        { [ -L "$one_temp" ] || sync -- "$one_temp"; } && mv -f -T -- "$one_temp" "$one_target" &&
        sync -- "${one_target%/*}"; } 2>&1)
}

# The saved copy of $1 (./a/b) renamed back over its place, flushed with its folder; none when no
# copy of it is saved (it is back already). The copies lie on the program folder's disk, so putting
# one back takes no room, and the copy is whole, as it was flushed before the record was written.
put_back_one() {
    [ -n "$1" ] && { [ -e "$saved_dir/$1" ] || [ -L "$saved_dir/$1" ]; } || return 0
    errors=$({ mv -f -T -- "$saved_dir/$1" "$app_dir/$1" && sync -- "$app_dir/${1%/*}"; } 2>&1)
}

# Every copy still saved renamed back over its place, each tried whatever became of the others;
# what went wrong is left in $errors.
put_back_saved() {
    errors=$(cd -- "$saved_dir" 2>&1 && find . ! -type d -exec sh -c '
        app_dir=$1 put_back=0
        shift
        for path do
            mv -f -T -- "$path" "$app_dir/${path#./}" || put_back=1
        done
        exit "$put_back"' sh "$app_dir" {} + 2>&1)
}

# The program file as a path below the program folder (./name), empty when it lies elsewhere.
program_rel=
case $program in
"$app_dir"/*) program_rel=./${program#"$app_dir"/} ;;
esac

# Before the copy: each file of the program folder that the package replaces is copied below
# $saved_dir, and each path the copy would add, file or folder, is listed in $added_list (ended by
# NUL, as a name may hold a line break). A path inside a folder that is added is covered by its
# folder. Only once these are on disk is the record written, and only once the record is on disk
# does the copy begin. What an earlier update left without a record goes first.
write_undo() {
    rm -rf -- "$saved_dir" "$added_list" "$record.new" "$undoing_mark" "$kept_mark" "$undone_mark" &&
        mkdir -p -- "$saved_dir" &&
        (cd -- "$extract_dir" && find . -exec sh -c '
        app_dir=$1 saved_dir=$2
        shift 2
        for path do
            target=$app_dir/$path
            if [ -e "$target" ] || [ -L "$target" ]; then
                if [ ! -d "$path" ] && { [ -f "$target" ] || [ -L "$target" ]; }; then
                    mkdir -p -- "$saved_dir/${path%/*}" && cp -P -p -- "$target" "$saved_dir/$path" || exit 1
                fi
            elif [ -d "$app_dir/${path%/*}" ]; then
                printf "%s\000" "$path" || exit 1
            fi
        done' sh "$app_dir" "$saved_dir" {} +) >"$added_list" &&
        find "$saved_dir" "$added_list" \( -type f -o -type d \) -exec sync -- {} + && sync -- "$state_dir" &&
        { printf '%s\000%s\000' "$program_rel" "$started_file" &&
            (cd -- "$extract_dir" && find . ! -type d -print0); } >"$record.new" &&
        sync -- "$record.new" && mv -f -T -- "$record.new" "$record" && sync -- "$state_dir"
}

# Makes this update's own folder below $confirm_dir, for the file by which the new program says it
# has started, then does what write_undo does; what went wrong is left in $errors.
save_undo() {
    errors=$(mkdir -p -- "$confirm_dir" 2>&1) && errors=$(mktemp -d -- "$confirm_dir/XXXXXX" 2>&1) || return
    run_dir=$errors
    started_file=$run_dir/started
    errors=$(write_undo 2>&1)
}

# The record's paths of the package's files, each ended by NUL.
recorded_files() {
    tail -z -n +3 -- "$record"
}

# Drops the record as its update is kept ($1 is $kept_mark) or undone ($undone_mark): the record is
# renamed to that mark, then the update's start confirmation goes, then what would have undone the
# update and the mark last, so that a start that finds those files after a kill knows what left them.
drop_record() {
    if [ -e "$record" ]; then
        mv -f -T -- "$record" "$1" || return 1
    fi
    sync -- "$state_dir" && drop_confirmation "$1" && rm -rf -- "$saved_dir" "$added_list" &&
        rm -f -- "$undoing_mark" "$1"
}

# This update's own folder for the start confirmation goes, and theirs with it once it is the last.
drop_run_dir() {
    if [ -n "${run_dir:-}" ]; then
        rm -rf -- "$run_dir"
        rmdir -- "$confirm_dir" 2>/dev/null
    fi
    return 0
}

# Keeps the recorded update; what went wrong is left in $errors.
keep_recorded() {
    errors=$(drop_record "$kept_mark" 2>&1)
}

# Logs why a keep of "$1" (the update, the earlier update) did not end, the line ended by $2. While
# its record stands it is not kept; once the record is renamed to its mark it is, and what is left
# of it is named.
log_keep_failure() {
    if [ -e "$record" ]; then
        log "$1 could not be kept; its record stays in $state_dir$2 $errors"
        return
    fi
    left=
    if confirmation_sound "$kept_mark" && [ -e "$confirm_folder" ]; then
        left=" $confirm_folder"
    fi
    for part in "$saved_dir" "$added_list" "$undoing_mark" "$kept_mark"; do
        if [ -e "$part" ] || [ -L "$part" ]; then
            left="$left $part"
        fi
    done
    log "$1 was kept, but what would have undone it is left:$left$2 $errors"
}

# The update is kept: its record goes first, then the start confirmation, then what would have
# undone it. A record that cannot be dropped stays, and so does the start confirmation, if the new
# program made one: it tells the next start to keep the update.
drop_saved() {
    if ! keep_recorded; then
        log_keep_failure "The update" "."
        return 1
    fi
    drop_run_dir
}

# Undoes the update that the record describes, and ends one of two ways. Either the update's own
# temporary names go, then every file it replaced is renamed back from its saved copy, the program
# file first and then the others, then what it added goes, the folders are flushed and the record is
# dropped last; or the record stays with all that undoes it, what went wrong is left in $errors, and
# the next try finishes it from the copies still saved. What was added goes only once every replaced
# file is back, so that a program that cannot be put back keeps its own files. No step needs room on
# the disk, and every step can run again after a kill.
undo_recorded() {
    errors=
    if [ ! -d "$saved_dir" ] || [ ! -f "$added_list" ]; then
        errors="What undoes the update is missing from $state_dir."
        return 1
    fi
    # Marked on disk before the first change: a confirmation that comes later would keep a folder
    # half put back and drop what puts back the rest.
    if ! being_undone; then
        errors=$({ : >"$undoing_mark" && sync -- "$state_dir"; } 2>&1) || return 1
    fi
    # What the copy wrote beside its targets goes first, and with it the room it took.
    recorded_files | (cd -- "$app_dir" && xargs -0 -r sh -c '
        for path do
            rm -f -- "${path%/*}/.${path##*/}.zelvo-update"
        done' sh) 2>/dev/null
    undo_program=$(head -z -n 1 -- "$record" | tr -d '\000')
    put_back_one "$undo_program" && put_back_saved &&
        errors=$(cd -- "$app_dir" 2>&1 && xargs -0 -r rm -rf -- <"$added_list" 2>&1)
    undo_status=$?
    # The folders of everything the undo wrote or removed, the program folder among them.
    { recorded_files; cat -- "$added_list"; } 2>/dev/null | (cd -- "$app_dir" && xargs -0 -r sh -c '
        for path do
            [ ! -d "${path%/*}" ] || printf "%s\000" "${path%/*}"
        done' sh) | sort -z -u | (cd -- "$app_dir" && xargs -0 -r sync --) 2>/dev/null
    [ "$undo_status" -eq 0 ] || return 1
    errors=$(drop_record "$undone_mark" 2>&1)
}

case $mode in
undo | keep)
    if ! state_sound; then
        log "What undoes the update in $state_dir looks damaged, so nothing was changed. $damage"
        exit 3
    fi
    ;;
esac

case $mode in
undo)
    if [ -e "$record" ]; then
        if being_undone; then
            log "The undo of an update cut short had begun; it is finished."
        else
            log_unconfirmed
            log "An update was cut short; what it changed is undone."
        fi
        if undo_recorded; then
            rm -f -- "$handed_over"
            log "What the update added was removed and the replaced files were put back."
            exit 0
        fi
        log "The update could not be wholly undone; its record stays in $state_dir for the next start to finish. $errors"
        printf '%s\n' "$errors"
        exit 1
    fi
    # Saved for a copy that never began, or left by an update kept or undone before its clean-up
    # ended, with its start confirmation, or handed over to an updater that ended before its copy;
    # the mark that tells which goes last.
    { [ ! -f "$kept_mark" ] || drop_confirmation "$kept_mark"; } &&
        { [ ! -f "$undone_mark" ] || drop_confirmation "$undone_mark"; } &&
        rm -rf -- "$saved_dir" "$added_list" "$record.new" &&
        rm -f -- "$undoing_mark" "$handed_over" "$kept_mark" "$undone_mark"
    exit
    ;;
keep)
    if being_undone; then
        log "The update's undo has begun, so it is not kept, whatever its new program says."
        exit 4
    fi
    if ! confirmed; then
        log "The update's new program has not said that it started where the updater asked it to, so it is not kept."
        exit 4
    fi
    keep_recorded && rm -f -- "$handed_over" && exit
    log_keep_failure "The update" "."
    exit 1
    ;;
esac

# Whether the process $1 runs: it is there and is not an end its parent has yet to collect.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [ "$state" != Z ] && [ "$state" != X ]
}

# Runs the program in a session of its own, in the folder it was started in, with the signals a
# program started from a desktop has (a background job of this shell ignores SIGINT and SIGQUIT),
# its standard streams on the null device and no other descriptor: the lock stays here.
run_program() {
    cd -- "$work_dir" 2>/dev/null || cd -- "$app_dir" 2>/dev/null || cd /
    exec env --default-signal=INT,QUIT setsid --wait "$program" 3>&- </dev/null >/dev/null 2>&1
}

# Starts the old program again and returns at once; an end other than 0 is logged, as no console
# would show it.
start_old_program() {
    # The program started here is no start by hand that must wait for this update.
    rm -f -- "$handed_over"
    (
        (run_program)
        ended=$?
        if [ "$ended" -eq 126 ] || [ "$ended" -eq 127 ]; then
            log "Restart failed: $ended"
            log "The program could not be started: $program"
        elif [ "$ended" -ne 0 ]; then
            log "The restarted program ended with status $ended: $program"
        fi
    ) 3>&- </dev/null >/dev/null 2>&1 &
}

# The update is kept once the new program says it has started. No status tells whether a program
# started (the kernel hands what it cannot run to the shell, which ends 0, 2 or 127), so a program
# that ends first, however, has the update undone and the old program started. One that does
# neither is left running with the update kept; nothing is ever killed.
start_updated_program() {
    (
        export ZELVO_UPDATE_STARTED="$started_file"
        run_program
    ) &
    child=$!
    tries=0
    while [ ! -e "$started_file" ]; do
        if ! running "$child"; then
            wait "$child"
            ended=$?
            # It may have said so just before it ended.
            [ -e "$started_file" ] && break
            log "Restart failed: $ended"
            log "The program could not be started: $program"
            if undo_recorded; then
                log "What the update added was removed and the replaced files were put back."
            else
                log "The update could not be wholly undone; its record stays in $state_dir for the next start to finish. $errors"
            fi
            drop_run_dir
            log "The old program is started again."
            start_old_program
            return 1
        fi
        if [ "$tries" -ge $((confirm_seconds * 10)) ]; then
            log "The restarted program has neither said that it started nor ended in $confirm_seconds s; it is left running and the update is kept: $program"
            break
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    drop_saved
}

echo "Güncelleme uygulanıyor..."
tries=0
while running "$pid"; do
    if [ "$tries" -eq $((wait_note_seconds * 10)) ]; then
        log "The program (process $pid) is still running after $wait_note_seconds s; the update waits for it to end."
    fi
    if [ "$tries" -ge $((wait_seconds * 10)) ]; then
        log "The program (process $pid) was still running after $wait_seconds s; nothing was copied."
        finish 1
    fi
    sleep 0.1
    tries=$((tries + 1))
done

# An earlier update cut short is kept first when its new program had said that it started before
# its undo began, else undone first (or its undo finished), its saved files put back, never
# dropped; while it can be neither, or what undoes it looks damaged, nothing is copied, and its
# record stays for the next try.
if [ -e "$record" ] || [ -L "$record" ]; then
    if ! state_sound; then
        log "What undoes an earlier update in $state_dir looks damaged, so it was left as it is and nothing was copied. $damage"
        start_old_program
        finish 1
    elif ! being_undone && confirmed; then
        log "An earlier update whose new program had started was not yet kept; it is kept first."
        if ! keep_recorded; then
            log_keep_failure "The earlier update" " and nothing was copied."
            start_old_program
            finish 1
        fi
    else
        if being_undone; then
            log "The undo of an earlier update cut short had begun; it is finished first."
        else
            log_unconfirmed
            log "An earlier update was cut short; it is undone first."
        fi
        if ! undo_recorded; then
            log "The earlier update could not be wholly undone; its record stays in $state_dir and nothing was copied. $errors"
            start_old_program
            finish 1
        fi
        log "What the earlier update added was removed and the files it replaced were put back."
    fi
fi

if ! save_undo; then
    log "The files to be replaced could not be saved; nothing was copied. $errors"
    # Nothing was written into the program folder: the record, if it got there, goes first.
    rm -f -- "$record"
    rm -rf -- "$saved_dir" "$added_list" "$record.new"
    drop_run_dir
    start_old_program
    finish 1
fi

# The program file goes last: until it is renamed, the old program starts, and the next start
# undoes the rest.
copy_over "$extract_dir" "$program_rel" && put_one "$extract_dir" "$program_rel"
status=$?
if [ "$status" -eq 0 ]; then
    rm -rf -- "$extract_dir"
    rm -f -- "$update_zip"
    start_updated_program
    finish "$?"
fi
log "Kopyalama hatası: $status"
log "$errors"
if undo_recorded; then
    log "What the copy added was removed and the replaced files were put back; the program starts as it was."
else
    log "The copy could not be wholly undone; its record stays in $state_dir for the next start to finish. $errors"
fi
drop_run_dir
start_old_program
finish 1
)SH";

}  // namespace

// Gives a pointer to the literal itself, which lives as long as the process and is not to be
// freed. The raw string keeps backslashes as typed: '\000' reaches the shell as four characters,
// so no NUL cuts the text short. "#!/bin/sh" follows the opening delimiter directly, as a line
// break there would move it off the first line. The names below $state_dir must match UpdateState,
// and state_sound also spells out its FOLDER_NAME in a pattern. Only update mode calls finish,
// which deletes $0; undo and keep, run by sh -c, have a mere label there.
const char* updater_script_text() { return UPDATER_SCRIPT; }

}  // namespace zelvo::version_dialog
