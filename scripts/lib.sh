# Shared by the scripts: where to build and how.
BUILD_DIR=${QUORVEL_BUILD_DIR:-build}
JOBS=${QUORVEL_JOBS:-$(nproc)}
VST3_DIR=${QUORVEL_VST3_DIR:-$HOME/.vst3}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# configure_and_build DIR [TARGET ...]: configures DIR once, then builds the targets
# (everything when none are named). The "== " lines mark phases for tools/buildtime.
configure_and_build() {
  local dir=$1
  shift
  local gen=()
  command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "== configure"
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUORVEL_CMAKE_ARGS:-}
  fi
  echo "== compile${1:+: $*}"
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "$JOBS" --target "$@"
  else
    cmake --build "$dir" -j "$JOBS"
  fi
}
