#include "core/update/updater_script.h"

namespace zelvo::version_dialog {
namespace {

// Waits for the program, saves what the package replaces and notes what it adds, copies the package
// over the program folder one whole file at a time, starts the new program and keeps the update only
// once that program says it has started; else, as after a failed copy, it undoes the copy and starts
// the old program again. Always in the folder the program was started in.
constexpr const char* UPDATER_SCRIPT = R"SH(#!/bin/sh
# Zelvo Player updater, started by the program right before it quits, with the update's lock open on
# descriptor 3.
# sh zelvo_player_updater.sh PID EXTRACT_DIR APP_DIR PACKAGE BACKUP_DIR WORK_DIR PROGRAM LOG_FILE
#    LOCK_FILE [CONFIRM_SECONDS WAIT_SECONDS WAIT_NOTE_SECONDS]
pid=$1
extract_dir=$2
app_dir=$3
update_zip=$4
backup_dir=$5
work_dir=$6
program=$7
log_file=$8
lock_file=$9
confirm_seconds=${10:-120}
wait_seconds=${11:-600}
wait_note_seconds=${12:-30}

# Only the new program is told where to say that it has started.
unset ZELVO_UPDATE_STARTED

log() {
    printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$log_file"
}

finish() {
    rm -f -- "$0"
    exit "$1"
}

# One update at a time. The program hands its lock over on descriptor 3; started any other way, the
# script takes the lock itself. While another update holds it, nothing is changed, not even this
# file, which that update wrote.
if ! { [ /dev/fd/3 -ef "$lock_file" ] && flock -n 3; } 2>/dev/null; then
    if ! { command exec 3>>"$lock_file" && flock -n 3; } 2>/dev/null; then
        log "Another update is being applied; this one changed nothing."
        exit 1
    fi
fi

# One step of a copy over the program folder, run on the paths below the folder copied from (./a/b),
# in batches, parents before children, after the step's name and the program folder. A file is
# written beside its target under a temporary name (stage), flushed to disk with the folders (flush)
# and renamed over its target (commit), so that every program file is wholly old or wholly new at
# every moment, also after a power cut or a killed updater. Folders that are missing are made with
# the mode of the folder copied; those that are there keep theirs. Clean removes what a stage left.
copy_step='
step=$1 app_dir=$2
shift 2
count=$#
while [ "$count" -gt 0 ]; do
    path=$1
    shift
    count=$((count - 1))
    target=$app_dir/$path
    temp=${target%/*}/.${target##*/}.zelvo-update
    case $step in
    stage)
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            [ -d "$target" ] || { mkdir -- "$target" && chmod --reference="$path" -- "$target"; } || exit 1
        else
            cp -P -p -f -- "$path" "$temp" || exit 1
        fi ;;
    flush)
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            set -- "$@" "$target"
        elif [ -f "$temp" ] && [ ! -L "$temp" ]; then
            set -- "$@" "$temp"
        fi ;;
    commit)
        if [ ! -d "$path" ] || [ -L "$path" ]; then
            mv -f -T -- "$temp" "$target" || exit 1
        fi ;;
    clean)
        if [ ! -d "$path" ] || [ -L "$path" ]; then
            rm -f -- "$temp"
        fi ;;
    esac
done
[ "$step" != flush ] || [ "$#" -eq 0 ] || sync -- "$@"
'

# The step $2 on every path below the folder $1.
copy_step() {
    (cd -- "$1" && find . -exec sh -c "$copy_step" sh "$2" "$app_dir" {} +)
}

# Every file below $1 over the program folder, whole files only; what went wrong is left in $errors.
copy_over() {
    errors=$({ copy_step "$1" stage && copy_step "$1" flush && copy_step "$1" commit &&
        copy_step "$1" flush; } 2>&1)
}

# Before the copy: each file of the program folder that the package replaces is copied below
# $saved_dir, and each path the copy would add, file or folder, is listed in $added_list (ended by
# NUL, as a name may hold a line break). A path inside a folder that is added is covered by its
# folder. The saved copies reach the disk before anything is replaced.
prepare_undo() {
    mkdir -p -- "$saved_dir" && (cd -- "$extract_dir" && find . -exec sh -c '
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
        find "$run_dir" \( -type f -o -type d \) -exec sync -- {} +
}

# Does what prepare_undo does in a folder of this update's own below $backup_dir, which also holds
# the file by which the new program says it has started; what went wrong is left in $errors.
save_undo() {
    errors=$(mkdir -p -- "$backup_dir" 2>&1) && errors=$(mktemp -d -- "$backup_dir/XXXXXX" 2>&1) || return
    run_dir=$errors
    saved_dir=$run_dir/files
    added_list=$run_dir/added
    started_file=$run_dir/started
    errors=$(prepare_undo 2>&1)
}

drop_saved() {
    rm -rf -- "$run_dir"
    rmdir -- "$backup_dir" 2>/dev/null
}

# After a failed copy, or a new program that did not start: what the copy added goes and the saved
# files are put back, each tried whatever the other gave; what went wrong is left in $errors.
undo_copy() {
    [ -d "$extract_dir" ] && copy_step "$extract_dir" clean 2>/dev/null
    removal_errors=$(cd -- "$app_dir" 2>&1 && xargs -0 -r rm -rf -- <"$added_list" 2>&1)
    removed=$?
    copy_over "$saved_dir"
    restored=$?
    copy_step "$saved_dir" clean 2>/dev/null
    errors="$removal_errors $errors"
    [ "$removed" -eq 0 ] && [ "$restored" -eq 0 ]
}

# Whether the process $1 runs: it is there and is not an end its parent has yet to collect.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [ "$state" != Z ] && [ "$state" != X ]
}

# Runs the program in a session of its own, in the folder it was started in; the lock stays here.
run_program() {
    cd -- "$work_dir" 2>/dev/null || cd -- "$app_dir" 2>/dev/null || cd /
    exec setsid --wait "$program" 3>&- </dev/null >/dev/null 2>&1
}

# Starts the old program again and returns at once; an end other than 0 is logged, as no console
# would show it.
start_old_program() {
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
            if undo_copy; then
                log "What the update added was removed and the replaced files were put back."
                drop_saved
            else
                log "The update could not be wholly undone; the saved files stay in $saved_dir. $errors"
            fi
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

# What the package replaces and adds is noted first, so that the update can be undone; an earlier
# update's saved files go.
rm -rf -- "$backup_dir"
if ! save_undo; then
    log "The files to be replaced could not be saved; nothing was copied. $errors"
    rm -rf -- "$backup_dir"
    start_old_program
    finish 1
fi

copy_over "$extract_dir"
status=$?
if [ "$status" -eq 0 ]; then
    rm -rf -- "$extract_dir"
    rm -f -- "$update_zip"
    start_updated_program
    finish "$?"
fi
log "Kopyalama hatası: $status"
log "$errors"
if undo_copy; then
    log "What the copy added was removed and the replaced files were put back; the program starts as it was."
    drop_saved
else
    log "The copy could not be wholly undone; the saved files stay in $saved_dir. $errors"
fi
start_old_program
finish 1
)SH";

}  // namespace

const char* updater_script_text() { return UPDATER_SCRIPT; }

}  // namespace zelvo::version_dialog
