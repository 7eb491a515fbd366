#!/usr/bin/env bash
# Makes clip_two_audio_one_subtitle.mkv: 6 s of a 160x120 test picture at 10 frames/s, two mono
# audio tracks (English 440 Hz, Turkish 880 Hz) and one Turkish SubRip subtitle track.
# Run by hand when the clip must change (needs ffmpeg); the tests use the committed file.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/subs.srt" <<'SRT'
1
00:00:00,000 --> 00:00:03,000
Merhaba

2
00:00:03,000 --> 00:00:06,000
Hoşça kal
SRT
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=160x120:rate=10:duration=6" \
  -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=6" \
  -f lavfi -i "sine=frequency=880:sample_rate=22050:duration=6" \
  -i "$work/subs.srt" \
  -map 0:v -map 1:a -map 2:a -map 3:s \
  -c:v mpeg4 -q:v 8 -g 5 -c:a mp2 -b:a 32k -ac 1 -c:s srt \
  -metadata:s:a:0 language=eng -metadata:s:a:1 language=tur -metadata:s:s:0 language=tur \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
  clip_two_audio_one_subtitle.mkv
