#!/bin/sh
# Installs every Debian package Tunelark needs to build, run and test.
# Runs apt-get as root, through sudo when started by another user.
set -e
PKGS="build-essential cmake ninja-build pkg-config libwxgtk3.2-dev libavformat-dev libavcodec-dev
libswresample-dev libavutil-dev libopenmpt-dev libsdl2-dev libsoundtouch-dev libsonic-dev libkissfft-dev
librubberband-dev libfluidsynth-dev timgm6mb-soundfont libmysofa-dev libmysofa1 libtag1-dev
libsndfile1-dev libmp3lame-dev libvorbis-dev libsamplerate0-dev libcurl4-openssl-dev libsqlite3-dev
libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng libespeak-ng-dev libx11-dev libsecret-1-dev
libsodium-dev libarchive-dev libglib2.0-dev libpulse-dev
libgtest-dev libbenchmark-dev openssl ffmpeg sox espeak-ng rubberband-cli sonic flac vorbis-tools opus-tools wavpack icecast2 curl xvfb xauth xdotool x11-utils
pulseaudio pulseaudio-utils dbus-x11 at-spi2-core python3-gi gir1.2-atspi-2.0 clang libclang-rt-14-dev"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq $PKGS
