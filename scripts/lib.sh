# Shared by the scripts: where to build and how.
BUILD_DIR=${QUORVEL_BUILD_DIR:-build}
JOBS=${QUORVEL_JOBS:-$(nproc)}
VST3_DIR=${QUORVEL_VST3_DIR:-$HOME/.vst3}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

configure_and_build() {
  local dir=$1
  local gen=()
  command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUORVEL_CMAKE_ARGS:-}
  fi
  cmake --build "$dir" -j "$JOBS"
}
