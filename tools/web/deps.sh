#!/usr/bin/env bash
# Builds the libraries the web target links (Bullet, SDL2, SDL2_mixer, Dear ImGui) from Debian's source
# packages with emscripten, into build/web-deps/prefix. Each library is built once: a stamp naming
# its source version and build settings marks it done, so a second build does not recompile it.
# Header-only libraries (GLM, nlohmann-json, tweeny, stb, tinygltf) come from the host's packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD/build/web-deps
prefix=$root/prefix
src=$root/src
mkdir -p "$prefix/lib" "$prefix/include" "$src"
jobs=${EGGTRAIN_JOBS:-$(nproc)}
# Optimised; C++ with WebAssembly's own exceptions, as the game's (it catches them in its frame
# guard; emscripten's JavaScript exceptions would cost every call that may throw a detour).
cflags="-O2"
cxxflags="-O2 -fwasm-exceptions"

# apt-get source through a private configuration: only a deb-src line for the machine's own mirror,
# and its own package lists, so the system's apt state is left alone.
fetch_source() {
  local package=$1 dir=$2
  [ -d "$src/$dir" ] && return 0
  local apt=$root/apt
  if [ ! -f "$apt/updated" ]; then
    mkdir -p "$apt/lists/partial"
    local mirror
    mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
    mirror=${mirror:-http://deb.debian.org/debian}
    echo "deb-src $mirror bookworm main" >"$apt/sources.list"
    apt-get -qq -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
      -o Dir::State::Lists="$apt/lists" update
    touch "$apt/updated"
  fi
  (cd "$src" && apt-get -qq -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$apt/lists" source "$package" 2>&1 | grep -v "unsandboxed" || true)
  # dpkg-source names the folder after the upstream version; the one we asked for must be there.
  [ -d "$src/$dir" ] || { echo "web deps: $package did not unpack into $src/$dir" >&2; exit 1; }
}

done_already() {
  local stamp=$root/$1.stamp want=$2
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]
}
mark_done() { echo "$2" >"$root/$1.stamp"; }

# Bullet: its three unity sources are the whole of what the game uses.
bullet_dir=bullet-3.24+dfsg
bullet_key="$bullet_dir $cxxflags"
if ! done_already bullet "$bullet_key"; then
  fetch_source bullet "$bullet_dir"
  echo "web deps: Bullet"
  out=$root/bullet-build
  rm -rf "$out" && mkdir -p "$out"
  for unit in btLinearMathAll btBulletCollisionAll btBulletDynamicsAll; do
    em++ $cxxflags -w -I"$src/$bullet_dir/src" -c "$src/$bullet_dir/src/$unit.cpp" \
      -o "$out/$unit.o" &
  done
  wait
  rm -f "$prefix/lib/libbullet.a"
  emar rcs "$prefix/lib/libbullet.a" "$out"/*.o
  rm -rf "$prefix/include/bullet"
  mkdir -p "$prefix/include/bullet"
  (cd "$src/$bullet_dir/src" && find . -name '*.h' -exec cp --parents {} "$prefix/include/bullet/" \;)
  mark_done bullet "$bullet_key"
fi

# SDL2 with its emscripten video, audio (Web Audio) and touch backends, no threads.
sdl_dir=libsdl2-2.26.5+dfsg
sdl_key="$sdl_dir $cflags nothreads"
if ! done_already sdl2 "$sdl_key"; then
  fetch_source libsdl2 "$sdl_dir"
  echo "web deps: SDL2"
  rm -rf "$root/sdl2-build"
  emcmake cmake -S "$src/$sdl_dir" -B "$root/sdl2-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF >"$root/sdl2-configure.log"
  cmake --build "$root/sdl2-build" -j "$jobs" >"$root/sdl2-build.log"
  cmake --install "$root/sdl2-build" >/dev/null
  mark_done sdl2 "$sdl_key"
fi

# SDL2_mixer: WAVE and Ogg Vorbis (its bundled decoder), nothing loaded at run time.
mixer_dir=libsdl2-mixer-2.6.2+dfsg
mixer_key="$mixer_dir $cflags wav+stbvorbis"
if ! done_already sdl2_mixer "$mixer_key"; then
  fetch_source libsdl2-mixer "$mixer_dir"
  echo "web deps: SDL2_mixer"
  rm -rf "$root/mixer-build"
  emcmake cmake -S "$src/$mixer_dir" -B "$root/mixer-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DSDL2_DIR="$prefix/lib/cmake/SDL2" \
    -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_VENDORED=OFF \
    -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF \
    -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_CMD=OFF \
    >"$root/mixer-configure.log"
  cmake --build "$root/mixer-build" -j "$jobs" >"$root/mixer-build.log"
  cmake --install "$root/mixer-build" >/dev/null
  mark_done sdl2_mixer "$mixer_key"
fi

# Dear ImGui: the core and its SDL2 and OpenGL ES 3 backends (the developer overlay).
imgui_dir=imgui-1.86+ds
imgui_key="$imgui_dir $cxxflags es3"
if ! done_already imgui "$imgui_key"; then
  fetch_source imgui "$imgui_dir"
  echo "web deps: Dear ImGui"
  out=$root/imgui-build
  rm -rf "$out" && mkdir -p "$out"
  i=$src/$imgui_dir
  for f in imgui imgui_draw imgui_tables imgui_widgets backends/imgui_impl_sdl backends/imgui_impl_opengl3; do
    em++ $cxxflags -w -DIMGUI_IMPL_OPENGL_ES3 -I"$i" -I"$prefix/include/SDL2" -c "$i/$f.cpp" \
      -o "$out/$(basename "$f").o" &
  done
  wait
  rm -f "$prefix/lib/libimgui.a"
  emar rcs "$prefix/lib/libimgui.a" "$out"/*.o
  rm -rf "$prefix/include/imgui" && mkdir -p "$prefix/include/imgui/backends"
  cp "$i"/*.h "$prefix/include/imgui/"
  cp "$i"/backends/imgui_impl_sdl.h "$i"/backends/imgui_impl_opengl3.h "$i"/backends/imgui_impl_opengl3_loader.h \
    "$prefix/include/imgui/backends/"
  mark_done imgui "$imgui_key"
fi
