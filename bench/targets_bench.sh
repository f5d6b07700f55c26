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
# Every figure is the median of RUNS (default 3) runs, the two sides alternating.
# HandBrakeCLI comes from Debian's handbrake-cli, installed here when missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-build}
work=${2:-$build/bench-work}
runs=${RUNS:-3}
cli="$build/bin/discreel-cli"

die() {
  echo "targets_bench.sh: $*" >&2
  exit 1
}

[[ -x $cli ]] || die "no $cli; build the discreel-cli target first"
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
for tool in ffmpeg ffprobe python3 /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || die "'$tool' is missing"
done
if ! command -v HandBrakeCLI >/dev/null 2>&1; then
  echo "installing handbrake-cli (Debian) ..." >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q handbrake-cli >/dev/null ||
    die "could not install handbrake-cli"
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
bash "$here/author_long.sh" "$work" >/dev/null
disc="$work/long"
vob="$disc/VIDEO_TS/VTS_01_1.VOB"
[[ -f $vob ]] || die "the long disc has no $vob"

# Runs a command under /usr/bin/time -v; prints "wall peak_kb".
measure() {
  local log="$work/time.txt"
  /usr/bin/time -v -o "$log" "$@" >"$work/cmd.log" 2>&1 || {
    tail -20 "$work/cmd.log" >&2
    die "failed: $*"
  }
  python3 - "$log" <<'PY'
import sys
wall = peak = 0.0
for line in open(sys.argv[1]):
    key, _, value = line.strip().rpartition(": ")
    if key.startswith("Elapsed (wall clock) time"):
        parts = [float(p) for p in value.split(":")]
        wall = sum(p * 60 ** i for i, p in enumerate(reversed(parts)))
    elif key == "Maximum resident set size (kbytes)":
        peak = float(value)
print(f"{wall:.2f} {peak:.0f}")
PY
}

median() { python3 -c "import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }

# Alternates two commands RUNS times; sets A_WALL A_PEAK B_WALL B_PEAK (medians).
# The commands are given as the names of exported shell functions.
alternate() {
  local a=$1 b=$2 aw=() ap=() bw=() bp=() w p
  for ((i = 0; i < runs; i++)); do
    read -r w p < <(measure bash -c "$a")
    aw+=("$w") ap+=("$p")
    read -r w p < <(measure bash -c "$b")
    bw+=("$w") bp+=("$p")
    echo "  run $((i + 1)): $a ${aw[-1]} s, $b ${bw[-1]} s" >&2
  done
  A_WALL=$(median "${aw[@]}") A_PEAK=$(median "${ap[@]}")
  B_WALL=$(median "${bw[@]}") B_PEAK=$(median "${bp[@]}")
}

# SSIM (All) of FILE against the title's pictures scaled to WxH.
ssim() {
  ffmpeg -nostdin -hide_banner -i "$1" -i "$vob" -lavfi \
    "[0:v]setpts=PTS-STARTPTS[a];[1:v]scale=$2:$3:flags=bicubic,setpts=PTS-STARTPTS[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.* All:\([0-9.]*\).*/\1/p' | tail -1
}

profile_index() {
  "$cli" profiles --json | python3 -c "
import json, sys
for p in json.load(sys.stdin)['profiles']:
    if (sys.argv[1] and p['name'] == sys.argv[1]) or (not sys.argv[1] and p['default']):
        print(p['index']); break
else:
    sys.exit('no profile ' + repr(sys.argv[1]))" "$1"
}

ours="$work/targets-discreel"
theirs="$work/targets-peer"
export cli disc vob ours theirs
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
mp4=$(profile_index "MP4 H.264 + AAC 640x480")
discreel_mp4() {
  rm -rf "$ours" && mkdir -p "$ours"
  "$cli" convert "$disc" -o "$ours" --titles 1 --profile "$mp4" --zoom 1 --cpu-usage 100
}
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
printf '   discreel   %7.2f s  %6.1f MiB  SSIM %s\n' "$A_WALL" "$(python3 -c "print($A_PEAK/1024)")" "$s_ours"
printf '   HandBrake  %7.2f s  %6.1f MiB  SSIM %s\n' "$B_WALL" "$(python3 -c "print($B_PEAK/1024)")" "$s_theirs"
r=$(python3 -c "print(f'{$A_WALL/$B_WALL:.2f}')")
d=$(python3 -c "print(f'{$s_theirs-$s_ours:+.4f}')")
echo "   wall ratio $r, SSIM HandBrake - discreel $d"
verdict "wall <= 1.0x HandBrake ($r)" "$r <= 1.0"
verdict "SSIM within 0.002 of HandBrake ($d)" "$d <= 0.002"

# ---------------------------------------------------------------- 2. Flash default
flash=$(profile_index "")
discreel_flash() {
  rm -rf "$ours" && mkdir -p "$ours"
  "$cli" convert "$disc" -o "$ours" --titles 1 --profile "$flash" --zoom 1 --cpu-usage 100
}
ffmpeg_flash() {
  rm -rf "$theirs" && mkdir -p "$theirs"
  eval "$("$cli" profiles --json | python3 -c "
import json, sys
p = [p for p in json.load(sys.stdin)['profiles'] if p['default']][0]
for k in ('width', 'height', 'frame_rate', 'video_encoder', 'video_bitrate', 'audio_encoder', 'audio_bitrate', 'sample_rate', 'channels'):
    print(f'f_{k}={p[k]!r}')")"
  local fps
  fps=$(python3 -c "f=$f_frame_rate; print({23976:'24000/1001', 29970:'30000/1001'}.get(f, f'{f//1000}'))")
  ffmpeg -nostdin -hide_banner -y -i "$vob" -map 0:v:0 -map 0:a:0 \
    -vf "scale=${f_width}:${f_height}:flags=bicubic" -r "$fps" -c:v "$f_video_encoder" -b:v "$f_video_bitrate" \
    -g $((f_frame_rate / 1000)) -bf 0 -threads:v 1 \
    -c:a "$f_audio_encoder" -b:a "$f_audio_bitrate" -ar "$f_sample_rate" -ac "$f_channels" "$theirs/Title_01.flv"
}
export flash && export -f discreel_flash ffmpeg_flash
echo "2. Flash default profile: discreel against the ffmpeg command line"
alternate discreel_flash ffmpeg_flash
printf '   discreel   %7.2f s  %6.1f MiB\n' "$A_WALL" "$(python3 -c "print($A_PEAK/1024)")"
printf '   ffmpeg     %7.2f s  %6.1f MiB\n' "$B_WALL" "$(python3 -c "print($B_PEAK/1024)")"
r=$(python3 -c "print(f'{$A_WALL/$B_WALL:.2f}')")
peak=$(python3 -c "print(f'{$A_PEAK/1024:.1f}')")
echo "   wall ratio $r"
verdict "wall <= 0.7x ffmpeg ($r)" "$r <= 0.7"
verdict "peak memory <= 200 MiB ($peak MiB)" "$peak <= 200"

# ---------------------------------------------------------------- 3. Deinterlacing auto
echo "3. Deinterlacing auto against off on progressive material (Flash default profile)"
if "$cli" convert --help 2>&1 | grep -q -- '--deinterlace'; then
  deint_auto() {
    rm -rf "$ours" && mkdir -p "$ours"
    "$cli" convert "$disc" -o "$ours" --titles 1 --profile "$flash" --zoom 1 --cpu-usage 100 --deinterlace auto
  }
  deint_off() {
    rm -rf "$theirs" && mkdir -p "$theirs"
    "$cli" convert "$disc" -o "$theirs" --titles 1 --profile "$flash" --zoom 1 --cpu-usage 100 --deinterlace off
  }
  export -f deint_auto deint_off
  alternate deint_auto deint_off
  r=$(python3 -c "print(f'{$A_WALL/$B_WALL:.2f}')")
  printf '   auto %7.2f s, off %7.2f s, ratio %s\n' "$A_WALL" "$B_WALL" "$r"
  verdict "auto costs <= 10 % wall ($r)" "$r <= 1.10"
else
  echo "   skipped: this discreel-cli has no --deinterlace option"
fi
exit $status
