#!/bin/sh
# Runs a Windows program under faketime for a test under wine. faketime is a Linux program: wine
# starts it for the test but gives the test no handle of it, nor does it hand the test's files on
# as its standard output and error, so those are named here and the end and the stop go through
# files in a folder of the test's:
#   CONTROL/status  appears (whole, by a rename) when the program has ended, holding its exit
#                   status, or -1 when it was ended by a signal
#   CONTROL/stop    created by the test to end the program
# Usage: under_faketime.sh CONTROL FOLDER OUT ERR FAKE_TIME PROGRAM.exe [ARGUMENT...]
#   The program runs in FOLDER, its standard output and error going to the files OUT and ERR.
control=$1 folder=$2 out=$3 err=$4 fake_time=$5
shift 5
cd "$folder" || exit 1

# libfaketime preloaded as the faketime program does, not through that program: killed, it leaves
# its semaphore in /dev/shm, and a later process of the same number then fails to start. wine
# waits on the monotonic clock, which must keep running. setsid gives wine a process group of its
# own, so that ending it reaches the processes under it.
LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' FAKETIME="@$fake_time" FAKETIME_DONT_FAKE_MONOTONIC=1 \
  setsid wine "$@" </dev/null >"$out" 2>"$err" &
program=$!
(
  while [ ! -e "$control/stop" ]; do sleep 0.05; done
  kill -TERM "-$program"
) &
watcher=$!

wait "$program"
status=$?
kill "$watcher" 2>/dev/null
if [ "$status" -gt 128 ]; then status=-1; fi
echo "$status" >"$control/status.part" && mv "$control/status.part" "$control/status"
