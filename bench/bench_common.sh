# Shared by the conversion benchmarks (sourced, not run): the paths, the tools,
# the long disc, measuring one command and reading a profile of the catalogue.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
#   bench_start NAME "$@"     # NAME for messages; the script's own arguments
#
# bench_start sets here, build, work, cli (absolute), disc, vob and exports
# PROFILES_JSON (discreel-cli profiles --json).

die() {
  echo "${bench_name:-bench}: $*" >&2
  exit 1
}

bench_start() {
  bench_name=$1
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  build=${2:-build}
  work=${3:-$build/bench-work}
  cli="$build/bin/discreel-cli"
  [[ -x $cli ]] || die "no $cli; build the discreel-cli target first"
  cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
  for tool in ffmpeg ffprobe python3 /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || die "'$tool' is missing"
  done
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  bash "$here/author_long.sh" "$work" >/dev/null
  disc="$work/long"
  vob="$disc/VIDEO_TS/VTS_01_1.VOB"
  [[ -f $vob ]] || die "the long disc has no $vob"
  PROFILES_JSON=$("$cli" profiles --json)
  export PROFILES_JSON
}

# Runs a command under /usr/bin/time -v; prints "wall cpu peak_kb" (seconds,
# user + system seconds, kilobytes). A failed command ends the script.
measure() {
  local log="$work/time.txt"
  /usr/bin/time -v -o "$log" "$@" >"$work/cmd.log" 2>&1 || {
    tail -20 "$work/cmd.log" >&2
    die "failed: $*"
  }
  python3 - "$log" <<'PY'
import sys
wall = cpu = peak = 0.0
for line in open(sys.argv[1]):
    key, _, value = line.strip().rpartition(": ")
    if key in ("User time (seconds)", "System time (seconds)"):
        cpu += float(value)
    elif key.startswith("Elapsed (wall clock) time"):
        parts = [float(p) for p in value.split(":")]
        wall = sum(p * 60 ** i for i, p in enumerate(reversed(parts)))
    elif key == "Maximum resident set size (kbytes)":
        peak = float(value)
print(f"{wall:.2f} {cpu:.2f} {peak:.0f}")
PY
}

# Prints the fields of a profile (by name, or the default one when the name is
# empty) as shell assignments p_index, p_name, p_ext, p_video_encoder, ...;
# p_fps is the frame rate as the ffmpeg command line takes it (30000/1001).
profile_vars() {
  python3 - "$1" <<'PY'
import json, os, shlex, sys
want = sys.argv[1]
for p in json.loads(os.environ["PROFILES_JSON"])["profiles"]:
    if (want and p["name"] == want) or (not want and p["default"]):
        for k in ("index", "name", "ext", "video_encoder", "width", "height", "frame_rate",
                  "video_bitrate", "audio_encoder", "sample_rate", "channels", "audio_bitrate"):
            print(f"p_{k}={shlex.quote(str(p[k]))}")
        f = p["frame_rate"]
        print("p_fps=" + {23976: "24000/1001", 29970: "30000/1001"}.get(f, str(f // 1000)))
        break
else:
    sys.exit(f"no profile {want!r}")
PY
}
