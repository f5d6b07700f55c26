#!/usr/bin/env bash
# The speed, quality and memory targets of the conversion on this machine,
# against HandBrakeCLI and the ffmpeg command line as black boxes.
#
#   bash bench/targets_bench.sh [BUILD_DIR] [WORK_DIR]
#
# On the long benchmark title (about 90 s of 720x480 NTSC, bench/author_long.sh):
#  1. H.264 MP4 (640x480, 1500 kbit/s, 29.97 fps, AAC 128 kbit/s): Discreel's
#     "MP4 H.264 + AAC 640x480" profile against
#     HandBrakeCLI -e x264 -b 1500 -w 640 -l 480 -r 29.97 --cfr -E av_aac -B 128.
#     Target: wall <= 1.0x HandBrake's, SSIM within 0.002 of HandBrake's. SSIM is
#     ffmpeg's ssim filter between each file and the title's own pictures scaled
#     to 640x480 the same way (bicubic), so both are judged against one reference.
#  2. The Flash default profile (FLV1 480x360 + MP3) against the ffmpeg command
#     line doing the same work (MPEG-2 and AC-3 decoding, bicubic scaling,
#     flv with one encoder thread, a key frame a second, no B-frames, MP3).
#     Target: wall <= 0.7x ffmpeg's, peak memory <= 200 MiB.
#  3. Deinterlacing "auto" against "off" on this progressive title, with the
#     Flash default profile. Target: <= 1.10x. Skipped when discreel-cli has no
#     --deinterlace option.
# Both sides fill the whole frame (Discreel --zoom 1; the peers scale to it), so
# the comparison does not depend on how a 4:3 title is shaped into the frame.
# Discreel runs with --cpu-usage 100 (the whole machine, as the peers use it).
# Every figure is the median of RUNS (default 3) runs, the two sides alternating
# (DEINT_RUNS, default 7, for the third).
# HandBrakeCLI comes from Debian's handbrake-cli, installed here when missing.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
bench_start targets_bench.sh "$@"
runs=${RUNS:-3}
if ! command -v HandBrakeCLI >/dev/null 2>&1; then
  echo "installing handbrake-cli (Debian) ..." >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q handbrake-cli >/dev/null ||
    die "could not install handbrake-cli"
fi

median() { python3 -c "import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }

# Alternates two commands RUNS times; sets A_WALL A_CPU A_PEAK and B_WALL
# B_CPU B_PEAK (medians). The commands are the names of exported shell functions.
alternate() {
  local a=$1 b=$2 aw=() ac=() ap=() bw=() bc=() bp=() w c p
  for ((i = 0; i < runs; i++)); do
    read -r w c p < <(measure bash -c "$a")
    aw+=("$w") ac+=("$c") ap+=("$p")
    read -r w c p < <(measure bash -c "$b")
    bw+=("$w") bc+=("$c") bp+=("$p")
    echo "  run $((i + 1)): $a ${aw[-1]} s (cpu ${ac[-1]} s), $b ${bw[-1]} s (cpu ${bc[-1]} s)" >&2
  done
  A_WALL=$(median "${aw[@]}") A_CPU=$(median "${ac[@]}") A_PEAK=$(median "${ap[@]}")
  B_WALL=$(median "${bw[@]}") B_CPU=$(median "${bc[@]}") B_PEAK=$(median "${bp[@]}")
}

# SSIM (All) of FILE against the title's pictures scaled to WxH.
ssim() {
  ffmpeg -nostdin -hide_banner -i "$1" -i "$vob" -lavfi \
    "[0:v]setpts=PTS-STARTPTS[a];[1:v]scale=$2:$3:flags=bicubic,setpts=PTS-STARTPTS[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.* All:\([0-9.]*\).*/\1/p' | tail -1
}

ours="$work/targets-discreel"
theirs="$work/targets-peer"
export cli disc vob ours theirs

# Converts the long title with Discreel into DIR with a profile and options;
# both sides fill the whole frame and use the whole machine.
discreel() {
  local dir=$1 profile=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  "$cli" convert "$disc" -o "$dir" --titles 1 --profile "$profile" --zoom 1 --cpu-usage 100 "$@"
}
export -f discreel
status=0
verdict() {  # verdict TEXT CONDITION
  if python3 -c "import sys; sys.exit(0 if ($2) else 1)"; then
    echo "  met:    $1"
  else
    echo "  MISSED: $1"
    status=1
  fi
}

# ---------------------------------------------------------------- 1. H.264 MP4
mp4=$(eval "$(profile_vars "MP4 H.264 + AAC 640x480")" && echo "$p_index")
discreel_mp4() { discreel "$ours" "$mp4"; }
handbrake_mp4() {
  rm -rf "$theirs" && mkdir -p "$theirs"
  HandBrakeCLI -i "$disc" -t 1 -o "$theirs/Title_01.mp4" -e x264 -b 1500 -w 640 -l 480 -r 29.97 --cfr \
    -E av_aac -B 128 --crop 0:0:0:0
}
export mp4 && export -f discreel_mp4 handbrake_mp4
echo "1. H.264 MP4 640x480 1500 kbit/s: discreel against HandBrakeCLI"
alternate discreel_mp4 handbrake_mp4
s_ours=$(ssim "$ours/Title_01.mp4" 640 480)
s_theirs=$(ssim "$theirs/Title_01.mp4" 640 480)
printf '   discreel   %7.2f s  cpu %7.2f s  %6.1f MiB  SSIM %s\n' "$A_WALL" "$A_CPU" "$(python3 -c "print($A_PEAK/1024)")" "$s_ours"
printf '   HandBrake  %7.2f s  cpu %7.2f s  %6.1f MiB  SSIM %s\n' "$B_WALL" "$B_CPU" "$(python3 -c "print($B_PEAK/1024)")" "$s_theirs"
r=$(python3 -c "print(f'{$A_WALL/$B_WALL:.2f}')")
d=$(python3 -c "print(f'{$s_theirs-$s_ours:+.4f}')")
echo "   wall ratio $r, SSIM HandBrake - discreel $d"
verdict "wall <= 1.0x HandBrake ($r)" "$r <= 1.0"
verdict "SSIM within 0.002 of HandBrake ($d)" "$d <= 0.002"

# ---------------------------------------------------------------- 2. Flash default
eval "$(profile_vars "")"
flash=$p_index
discreel_flash() { discreel "$ours" "$flash"; }
ffmpeg_flash() {
  rm -rf "$theirs" && mkdir -p "$theirs"
  ffmpeg -nostdin -hide_banner -y -i "$vob" -map 0:v:0 -map 0:a:0 \
    -vf "scale=${p_width}:${p_height}:flags=bicubic" -r "$p_fps" -c:v "$p_video_encoder" -b:v "$p_video_bitrate" \
    -g $((p_frame_rate / 1000)) -bf 0 -threads:v 1 \
    -c:a "$p_audio_encoder" -b:a "$p_audio_bitrate" -ar "$p_sample_rate" -ac "$p_channels" "$theirs/Title_01$p_ext"
}
export p_width p_height p_fps p_video_encoder p_video_bitrate p_frame_rate p_audio_encoder p_audio_bitrate \
  p_sample_rate p_channels p_ext
export flash && export -f discreel_flash ffmpeg_flash
echo "2. Flash default profile: discreel against the ffmpeg command line"
alternate discreel_flash ffmpeg_flash
printf '   discreel   %7.2f s  cpu %7.2f s  %6.1f MiB\n' "$A_WALL" "$A_CPU" "$(python3 -c "print($A_PEAK/1024)")"
printf '   ffmpeg     %7.2f s  cpu %7.2f s  %6.1f MiB\n' "$B_WALL" "$B_CPU" "$(python3 -c "print($B_PEAK/1024)")"
r=$(python3 -c "print(f'{$A_WALL/$B_WALL:.2f}')")
peak=$(python3 -c "print(f'{$A_PEAK/1024:.1f}')")
echo "   wall ratio $r"
verdict "wall <= 0.7x ffmpeg ($r)" "$r <= 0.7"
verdict "peak memory <= 200 MiB ($peak MiB)" "$peak <= 200"

# ---------------------------------------------------------------- 3. Deinterlacing auto
echo "3. Deinterlacing auto against off on progressive material (Flash default profile)"
if "$cli" convert --help 2>&1 | grep -q -- '--deinterlace'; then
  deint_auto() { discreel "$ours" "$flash" --deinterlace auto; }
  deint_off() { discreel "$theirs" "$flash" --deinterlace off; }
  export -f deint_auto deint_off
  # The two sides differ by less than one run's noise (a 2.5 s job), so this
  # comparison takes more runs than the others.
  runs=${DEINT_RUNS:-7} alternate deint_auto deint_off
  r=$(python3 -c "print(f'{$A_WALL/$B_WALL:.2f}')")
  printf '   auto %7.2f s (cpu %.2f s), off %7.2f s (cpu %.2f s), ratio %s\n' "$A_WALL" "$A_CPU" "$B_WALL" "$B_CPU" "$r"
  verdict "auto costs <= 10 % wall ($r)" "$r <= 1.10"
else
  echo "   skipped: this discreel-cli has no --deinterlace option"
fi
exit $status
