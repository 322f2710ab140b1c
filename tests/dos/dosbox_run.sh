#!/usr/bin/env bash
# Runs one case in DOSBox, headless: the directory is drive C: and current,
# and its RUN.BAT is called; then DOSBox ends.
#
#   tests/dos/dosbox_run.sh DIRECTORY
#
# DOSBox always exits 0, so RUN.BAT leaves its results in files. It can hang
# inside DOS in a way that only SIGKILL ends, so it runs under a bounded
# timeout; exit status 124 or 137 means it did. DOSBox's own log goes to
# DIRECTORY/../DOSBOX.LOG. DOSBOX names the emulator (default: dosbox).
set -eu
directory=$(cd "${1:?usage: dosbox_run.sh DIRECTORY}" && pwd)
dosbox=${DOSBOX:-dosbox}
seconds=${DOSBOX_SECONDS:-30}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Sound, MIDI, joystick and the network off; the CPU as fast as it goes, its
# real-mode code recompiled too (the dynamic core) rather than interpreted.
cat >"$home/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[ipx]
ipx=false
[autoexec]
mount c "$directory"
c:
call RUN.BAT
exit
EOF

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$home \
  timeout -k 5 "$seconds" "$dosbox" -conf "$home/dosbox.conf" -noconsole \
  >"$directory/../DOSBOX.LOG" 2>&1 </dev/null
