#!/usr/bin/env bash
# Makes the small video files the video tests play, with Debian's GStreamer
# encoders (gstreamer1.0-tools, -plugins-good, -plugins-bad, -plugins-ugly, -libav).
# Writes into the folder given, or this script's own folder.
set -euo pipefail
OUT=${1:-$(dirname "$0")}
FRAMES=25
VIDEO="videotestsrc num-buffers=$FRAMES pattern=ball ! video/x-raw,width=64,height=64,framerate=25/1"
H264="x264enc speed-preset=ultrafast key-int-max=5 bitrate=64 ! video/x-h264,profile=baseline ! h264parse"

# One second of H.264 in an MP4 container.
gst-launch-1.0 -q $VIDEO ! $H264 ! mp4mux ! filesink location="$OUT/h264.mp4"

# The same with an AAC audio track.
gst-launch-1.0 -q $VIDEO ! $H264 ! queue ! mp4mux name=mux ! filesink location="$OUT/h264-aac.mp4" \
  audiotestsrc num-buffers=43 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 \
  ! audioconvert ! voaacenc bitrate=8000 ! aacparse ! queue ! mux.

# MPEG-4 part 2 video, which the player refuses.
gst-launch-1.0 -q $VIDEO ! avenc_mpeg4 ! mp4mux ! filesink location="$OUT/mpeg4.mp4"

# The H.264 file cut in the middle.
SIZE=$(stat -c %s "$OUT/h264.mp4")
head -c $((SIZE / 2)) "$OUT/h264.mp4" > "$OUT/truncated.mp4"

# Not a media file at all.
printf 'This is a text file, not a video.\n' > "$OUT/notmedia.mp4"
