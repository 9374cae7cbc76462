#!/usr/bin/env bash
# Cross-builds Pinglark for 64-bit Windows on Debian 12 with MinGW-w64 (posix threads).
#
# Usage: scripts/windows.sh STEP [ARGS]
#   deps         installs the Debian packages the steps need (only those missing)
#   toolchain    builds OpenSSL and Qt for Windows into the cache once, then reuses them
#   path         prints the toolchain folder (building it first if it is missing)
#   cached       exit status 0 when the toolchain is in the cache already; builds and installs nothing
#   smoke        checks the cached toolchain again: a small Qt/OpenSSL/zlib/Asio program under Wine
#   deploy DIR   copies beside the programs in DIR the DLLs, Qt plugins, qt.conf and Qt catalogue
#                they need to run on Windows
#   build        configures and builds the cross build in build-win (PINGLARK_WIN_BUILD_DIR moves
#                it) and deploys the runtime beside its programs
#   test [ARGS]  runs the build's tests under wine64 with CTest (ARGS go to ctest, e.g. -R tst_hosts)
#   package      builds the programs in build-win (PINGLARK_WIN_BUILD_DIR moves it), makes the
#                installer pinglark-<version>-win64-setup.exe and the portable zip there with
#                CPack, and checks both under Wine (scripts/windows/installer-check.sh)
# Each step first does the steps it needs that are missing.
#
# The toolchain is kept outside the clone, in
#   ${PINGLARK_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pinglark-win}/<key>
# where <key> changes with the Debian versions it is built from and with the recipe below.
# A project is configured against it with
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPINGLARK_WIN_TOOLCHAIN="$(scripts/windows.sh path)" ...
# Logs go to windows.log in the cache folder; stdout gets one line per stage.
# JOBS (default 2) caps the parallel compile jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
self=$root/scripts/windows.sh
win_files=$root/scripts/windows
cache_base=${PINGLARK_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pinglark-win}
jobs=${JOBS:-2}
log=$cache_base/windows.log
triple=x86_64-w64-mingw32
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

say() { printf 'windows.sh: %s\n' "$*"; }
die() { printf 'windows.sh: %s\n' "$*" >&2; exit 1; }
hms() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

open_log() {
  mkdir -p "$cache_base"
  # One build writes a few MB; keep the previous generation only.
  if [[ -f $log ]] && (($(stat -c %s "$log") > 50000000)); then mv -f "$log" "$log.old"; fi
  printf '\n##### %s windows.sh %s\n' "$(date -Is)" "$*" >>"$log"
}

fail_with_log() {
  printf 'windows.sh: %s failed; last lines of %s:\n' "$1" "$log" >&2
  tail -n "${2:-40}" "$log" >&2
  exit 1
}

# Runs "$@" with all output in the log; on failure shows the log's tail and stops.
logged() {
  local what=$1 rc
  shift
  printf '\n=== %s %s\n' "$(date -Is)" "$what" >>"$log"
  set +e
  (set -euo pipefail; "$@") >>"$log" 2>&1 </dev/null
  rc=$?
  set -e
  ((rc == 0)) || fail_with_log "$what"
}

# ---------------------------------------------------------------------------------------------
# Host packages and the Debian source index

host_pkgs=(
  # the compilers (posix threads), binutils, Windows headers and a Windows zlib
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  # running Windows programs, the installer, Wine's copy of the tablet API headers
  wine64 nsis libwine-dev
  # reading the resources of Windows programs and unpacking the zip, for the packages' check
  icoutils unzip
  # the host's Qt tools (moc, rcc, uic, lrelease) of the same Qt version, and Qt's catalogues
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  # Boost headers, copied into the toolchain
  libboost1.81-dev
  # building
  dpkg-dev perl make cmake ninja-build xz-utils file binutils
  # running Windows programs with no network but loopback, and a font for Qt's offscreen platform
  util-linux iproute2 fonts-dejavu-core)

src_list=/etc/apt/sources.list.d/pinglark-src.sources

src_list_text() {
  cat <<'EOF'
# Debian sources for scripts/windows.sh (OpenSSL and qtbase are cross-built from them).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
pkg_version() { dpkg-query -W -f='${Version}' "$1"; }

have_source_indexes() {
  compgen -G '/var/lib/apt/lists/*_debian_dists_bookworm_main_source_Sources*' >/dev/null &&
    compgen -G '/var/lib/apt/lists/*_debian-security_dists_bookworm-security_main_source_Sources*' >/dev/null
}

apt_update_and_install() {
  export DEBIAN_FRONTEND=noninteractive
  # A plain update: it refreshes the binary and the source indexes together.
  $SUDO apt-get update
  if (($# > 0)); then $SUDO apt-get install -y --no-install-recommends "$@"; fi
}

ensure_deps() {
  local missing=() update=0 p
  if ! src_list_text | cmp -s - "$src_list"; then
    say "deps: adding the Debian source index ($src_list)"
    src_list_text | $SUDO tee "$src_list" >/dev/null
    update=1
  fi
  have_source_indexes || update=1
  for p in "${host_pkgs[@]}"; do installed "$p" || missing+=("$p"); done
  ((update || ${#missing[@]} > 0)) || return 0
  open_log deps
  say "deps: apt-get update${missing[*]:+ and install ${missing[*]}}"
  logged "apt-get" apt_update_and_install "${missing[@]}"
  have_source_indexes || die "apt-get update fetched no source index for bookworm and bookworm-security"
}

# ---------------------------------------------------------------------------------------------
# Versions the toolchain is built from

newest_version() {
  local best="" v
  for v in "$@"; do
    if [[ -z $best ]] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  printf '%s\n' "$best"
}

source_versions() { apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'; }

# The stanza of one version of a source package in the index.
source_record() {
  apt-cache showsrc --only-source "$1" | awk -v want="Version: $2" \
    'BEGIN { RS = "" } { n = split($0, l, "\n"); for (i = 1; i <= n; i++) if (l[i] == want) { print; exit } }'
}

upstream_of() { local v=${1#*:}; v=${v%-*}; printf '%s\n' "${v%%+*}"; }

resolve_versions() {
  local v qt_candidates=() candidates=()
  host_qt=$(pkg_version qt6-base-dev-tools)
  # Qt's cross build uses the host's moc, rcc and uic, so the target Qt is the host's release.
  for v in $(source_versions qt6-base); do
    [[ $(upstream_of "$v") == "$(upstream_of "$host_qt")" ]] && qt_candidates+=("$v")
  done
  qt_ver=$(newest_version "${qt_candidates[@]}")
  [[ -n $qt_ver ]] || die "no qt6-base source for Qt $(upstream_of "$host_qt") in the apt index"
  mapfile -t candidates < <(source_versions openssl)
  openssl_ver=$(newest_version "${candidates[@]}")
  [[ $openssl_ver == 3.* ]] || die "no OpenSSL 3 source in the apt index (found '${openssl_ver}')"
  versions=$(
    printf 'source openssl %s\nsource qt6-base %s\n' "$openssl_ver" "$qt_ver"
    for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
      mingw-w64-x86-64-dev libz-mingw-w64-dev qt6-base-dev-tools libwine-dev libboost1.81-dev \
      qt6-translations-l10n; do
      printf 'package %s %s\n' "$p" "$(pkg_version "$p")"
    done)
  recipe_hash=$( (sed -n '/^# >>> recipe/,/^# <<< recipe/p' "$self"; cat "$win_files"/wintab/*) | sha256sum | cut -c1-16)
  key=qt$(upstream_of "$qt_ver")-openssl$(upstream_of "$openssl_ver")-$(printf '%s\n%s\n' "$versions" "$recipe_hash" | sha256sum | cut -c1-12)
  prefix=$cache_base/$key
}

# Any byte changed between these markers (comments too) makes a new key: the next run rebuilds
# Qt for about an hour. Keep edits that do not change the build outside them.
# >>> recipe: everything from here to the end marker goes into the toolchain's key

# OpenSSL's compiled-in configuration and module folders. A path that an unprivileged user
# could create (OpenSSL's default of $prefix/ssl, "\usr\local\ssl" on Windows) would let that
# user slip an openssl.cnf, and with it a DLL, into every program that loads libcrypto.
openssl_options=(mingw64 shared no-tests --libdir=lib)
openssl_make_vars=(
  "OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
  "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")

qt_options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_ccache=OFF
  -DFEATURE_force_debug_info=OFF
  -DFEATURE_separate_debug_info=OFF
  # modules: Core, Gui, Widgets, Network, Test
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_network=ON
  -DFEATURE_testlib=ON
  -DFEATURE_concurrent=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF
  # (FEATURE_opengl=OFF alone leaves dynamic OpenGL on, which the windows plugin cannot build)
  -DINPUT_opengl=no
  -DFEATURE_opengl=OFF
  -DFEATURE_vulkan=OFF
  # third-party code: Qt's bundled copies, except zlib and OpenSSL, which Pinglark links itself
  -DFEATURE_system_zlib=ON
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF
  # the offscreen platform plugin needs FreeType
  -DFEATURE_freetype=ON
  -DFEATURE_system_freetype=OFF
  -DFEATURE_fontconfig=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_ico=ON
  -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_brotli=OFF
  -DFEATURE_libproxy=OFF
  -DFEATURE_gssapi=OFF
  # TLS through OpenSSL, linked (not loaded at run time); no Schannel backend beside it
  -DFEATURE_openssl=ON
  -DINPUT_openssl=linked
  -DFEATURE_openssl_linked=ON
  -DFEATURE_schannel=OFF
  # off breaks the link of the windows platform plugin in 6.4.2
  -DFEATURE_direct2d=ON
  -DFEATURE_androiddeployqt=OFF
  -DFEATURE_windeployqt=OFF
  -DFEATURE_macdeployqt=OFF
  -DFEATURE_qmake=OFF)

# The CMake toolchain that Qt's own build uses: the target's compilers, and find calls that
# see only the OpenSSL and zlib built for Windows.
write_qt_build_toolchain() {
  cat >"$1" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER /usr/bin/$triple-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/$triple-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/$triple-windres)
set(CMAKE_FIND_ROOT_PATH "$2" "$3")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_ROOT_DIR "$2")
set(ZLIB_ROOT "$3")
EOF
}

# Downloads one version of a Debian source package into the current folder and checks it
# against the index. The orig tarball alone is enough when the rest is missing from the mirror
# (it happens for security updates).
fetch_source() {
  local pkg=$1 ver=$2 record dir base sum name
  record=$(source_record "$pkg" "$ver")
  [[ -n $record ]] || { echo "no index entry for $pkg $ver"; return 1; }
  apt-get source --download-only "$pkg=$ver" || echo "apt-get source $pkg=$ver failed; checking what arrived"
  dir=$(sed -n 's/^Directory: //p' <<<"$record")
  base=http://deb.debian.org/debian
  [[ $dir == pool/updates/* ]] && base=http://deb.debian.org/debian-security
  while read -r sum _ name; do
    [[ $name == *.orig.tar.* && $name != *.asc ]] || continue
    if [[ ! -f $name ]]; then
      /usr/lib/apt/apt-helper download-file "$base/$dir/$name" "$PWD/$name" "SHA256:$sum"
    fi
    echo "$sum  $name" | sha256sum -c -
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ //p' <<<"$record")
}

stage_fetch_openssl() { fetch_source openssl "$openssl_ver"; }
stage_fetch_qtbase() { fetch_source qt6-base "$qt_ver"; test -f ./*.dsc; }

# zlib for Windows: Debian's own cross build of its zlib source (libz-mingw-w64-dev).
stage_zlib() {
  local out=$1/inst f
  mkdir -p "$out/include" "$out/lib" "$out/bin"
  for f in $(dpkg -L libz-mingw-w64-dev libz-mingw-w64 | grep "^/usr/$triple/"); do
    [[ -f $f ]] || continue
    case $f in
      */include/*) cp -a "$f" "$out/include/" ;;
      */lib/*.a) cp -a "$f" "$out/lib/" ;;
      *.dll) cp -a "$f" "$out/bin/" ;;
    esac
  done
  ls -l "$out"/*
  test -f "$out/include/zlib.h" -a -f "$out/lib/libz.dll.a" -a -f "$out/bin/zlib1.dll"
}

stage_openssl() {
  local dir=$1
  tar -xf "$(find "$openssl_src" -maxdepth 1 -name 'openssl_*.orig.tar.*' ! -name '*.asc' | head -n 1)" -C "$dir"
  mv "$dir"/openssl-3* "$dir/src"
  cd "$dir/src"
  ./Configure "${openssl_options[@]}" --prefix="$dir/inst" \
    CC=/usr/bin/$triple-gcc-posix AR=/usr/bin/$triple-ar RANLIB=/usr/bin/$triple-ranlib \
    RC=/usr/bin/$triple-windres
  make -j"$jobs" "${openssl_make_vars[@]}" build_libs
  make install_dev
  cd "$dir"
  rm -rf "$dir/src"
  strings "$dir/inst/bin/libcrypto-3-x64.dll" | grep -F 'OPENSSLDIR: "C:/Program Files/Common Files/SSL"'
}

# Debian's qtbase source with its patches. Debian leaves out Wacom's tablet API headers, which
# the windows plugin needs; Wine carries the same API.
prepare_qtbase_tree() {
  local tree=$1
  dpkg-source -x "$qtbase_src"/qt6-base_*.dsc "$tree/src"
  mkdir -p "$tree/src/src/3rdparty/wintab"
  cp "$win_files"/wintab/wintab.h "$win_files"/wintab/pktdef.h "$tree/src/src/3rdparty/wintab/"
  cp /usr/include/wine/wine/windows/wintab.h "$tree/src/src/3rdparty/wintab/wine-wintab.h"
  cp /usr/include/wine/wine/windows/pktdef.h "$tree/src/src/3rdparty/wintab/wine-pktdef.h"
}

# The source and build trees stay at one path across attempts while their inputs are the same,
# so that an attempt with changed options recompiles only what the change touches: the configure
# starts afresh, the build is ninja's incremental one.
stage_qtbase() {
  local dir=$1 tree=$work/qtbase-tree
  if [[ $(cat "$tree/.inputs" 2>/dev/null) != "$qt_tree_hash" ]]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    prepare_qtbase_tree "$tree"
    echo "$qt_tree_hash" >"$tree/.inputs"
  else
    echo "reusing the qtbase tree in $tree"
  fi
  write_qt_build_toolchain "$tree/toolchain.cmake" "$openssl_inst" "$zlib_inst"
  PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH="" \
    cmake --fresh -S "$tree/src" -B "$tree/build" "${qt_options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$tree/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$dir/inst"
  grep -E '^(FEATURE_(openssl|openssl_linked|freetype|system_zlib|direct2d|schannel|opengl|dynamicgl)|QT_HOST_PATH):' \
    "$tree/build/CMakeCache.txt"
  # -k 0: one failure should not hide the next.
  cmake --build "$tree/build" --parallel "$jobs" -- -k 0
  cmake --install "$tree/build"
  test -f "$dir/inst/plugins/platforms/qwindows.dll" -a -f "$dir/inst/plugins/platforms/qoffscreen.dll"
  test -f "$dir/inst/plugins/tls/qopensslbackend.dll"
}

# The host's build settings stay out of the cross build.
clean_build_env() {
  unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS CMAKE_GENERATOR \
    CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER CMAKE_BUILD_PARALLEL_LEVEL \
    CMAKE_PREFIX_PATH CMAKE_TOOLCHAIN_FILE PKG_CONFIG_PATH
}

# Puts the stages' results together into one prefix.
assemble() {
  local out=$1 d f
  for d in "$zlib_inst" "$openssl_inst" "$qtbase_inst"; do cp -a "$d"/. "$out"/; done
  # The stages installed into their own folders; point what records those at the final one.
  { grep -rlIZ -e "$cache_base/.work" "$out" || true; } | xargs -0r sed -i \
    -e "s|$zlib_inst|$prefix|g" -e "s|$openssl_inst|$prefix|g" -e "s|$qtbase_inst|$prefix|g"
  mkdir -p "$out/include"
  cp -a /usr/include/boost "$out/include/boost"
  mkdir -p "$out/translations"
  cp -a /usr/share/qt6/translations/qtbase_zh_CN.qm "$out/translations/"
  # The compiler's runtime DLLs, for deploying and for running programs from the build folder.
  for f in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp -aL "$(runtime_dll "$f")" "$out/bin/"
  done
  rm -rf "$out/lib/pkgconfig"
}

# <<< recipe

runtime_dll() {
  local f
  for f in "/usr/lib/gcc/$triple"/*-posix/"$1" "/usr/$triple/lib/$1"; do
    [[ -f $f ]] && { printf '%s\n' "$f"; return 0; }
  done
  echo "runtime DLL $1 not found" >&2
  return 1
}

stage_hash() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }

# Runs one stage in its own folder under .work, once: a stage that completed in an earlier,
# interrupted or failed attempt is taken as it is.
run_stage() {
  local name=$1 hash=$2 fn=$3 dir rc t0
  dir=$work/$name-$hash
  stage_dir=$dir
  if [[ -f $dir/.done ]]; then
    say "$name: kept from an earlier attempt (built in $(hms "$(cat "$dir/.done")"))"
    printf '%s %s (earlier attempt)\n' "$name" "$(hms "$(cat "$dir/.done")")" >>"$work/times"
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '\n=== %s stage %s (%s)\n' "$(date -Is)" "$name" "$dir" >>"$log"
  t0=$SECONDS
  set +e
  (set -euo pipefail; cd "$dir"; "$fn" "$dir") >>"$log" 2>&1 </dev/null
  rc=$?
  set -e
  ((rc == 0)) || fail_with_log "stage $name" 60
  echo $((SECONDS - t0)) >"$dir/.done"
  printf '%s %s\n' "$name" "$(hms $((SECONDS - t0)))" >>"$work/times"
  say "$name: done in $(hms $((SECONDS - t0)))"
}

toolchain_ready() { [[ -f $prefix/recipe.txt ]]; }

build_toolchain() {
  local t_start=$SECONDS tmp h_zlib h_ossl h_qt avail
  work=$cache_base/.work
  mkdir -p "$work"
  # Where this build's part of the log starts, over all its attempts.
  [[ -f $work/log-start ]] || stat -c %s "$log" >"$work/log-start" 2>/dev/null || echo 0 >"$work/log-start"
  open_log toolchain "$key"
  say "toolchain: building $key (log: $log)"
  avail=$(df -Pk "$cache_base" | awk 'NR == 2 { print $4 }')
  ((avail > 8000000)) || die "less than 8 GB free under $cache_base"
  clean_build_env
  : >"$work/times"

  run_stage fetch-openssl "$(stage_hash "$openssl_ver")" stage_fetch_openssl
  openssl_src=$stage_dir
  run_stage fetch-qtbase "$(stage_hash "$qt_ver")" stage_fetch_qtbase
  qtbase_src=$stage_dir
  h_zlib=$(stage_hash "$versions" "$(declare -f stage_zlib)")
  run_stage zlib "$h_zlib" stage_zlib
  zlib_inst=$stage_dir/inst
  h_ossl=$(stage_hash "$versions" "$(declare -f stage_openssl)" "${openssl_options[@]}" "${openssl_make_vars[@]}")
  run_stage openssl "$h_ossl" stage_openssl
  openssl_inst=$stage_dir/inst
  qt_tree_hash=$(stage_hash "$versions" "$(declare -f prepare_qtbase_tree)" "$(cat "$win_files"/wintab/*)")
  h_qt=$(stage_hash "$qt_tree_hash" "$h_zlib" "$h_ossl" "$(declare -f stage_qtbase write_qt_build_toolchain)" \
    "${qt_options[@]}")
  run_stage qtbase "$h_qt" stage_qtbase
  qtbase_inst=$stage_dir/inst

  tmp=$cache_base/.tmp-$key
  rm -rf "$tmp"
  mkdir -p "$tmp"
  logged "assemble" assemble "$tmp"
  say "assemble: done"

  local t0=$SECONDS
  logged "smoke check" smoke_check "$tmp" "$work/smoke"
  printf 'smoke %s\n' "$(hms $((SECONDS - t0)))" >>"$work/times"
  say "smoke: passed in $(hms $((SECONDS - t0)))"

  write_recipe "$tmp" $((SECONDS - t_start))
  mv -T "$tmp" "$prefix"
  rm -rf "$work"
  say "toolchain: built in $(hms $((SECONDS - t_start))), $(du -sh "$prefix" | cut -f1)"
}

write_recipe() {
  local out=$1 total=$2
  {
    echo "Pinglark Windows toolchain $key"
    echo "built $(date -Is) on $(hostname) in $(hms "$total") wall time, $jobs parallel jobs"
    echo
    echo "Stage wall times:"
    sed 's/^/  /' "$work/times"
    echo
    echo "Debian versions:"
    sed 's/^/  /' <<<"$versions"
    echo "  recipe hash $recipe_hash"
    echo
    echo "OpenSSL: upstream orig tarball of the Debian source, Configure ${openssl_options[*]}"
    printf '  make %s build_libs\n' "$(printf '"%s" ' "${openssl_make_vars[@]}")"
    echo "qtbase: Debian source with its patches; wintab.h and pktdef.h from Wine (libwine-dev)"
    printf '  cmake %s\n' "${qt_options[*]}"
    echo "zlib: Debian's libz-mingw-w64-dev; Boost: headers of libboost1.81-dev"
    echo "compilers: $triple-gcc-posix, $triple-g++-posix"
  } >"$out/recipe.txt"
  local off
  off=$(cat "$work/log-start")
  (($(stat -c %s "$log") > off)) || off=0
  tail -c +"$((off + 1))" "$log" >"$out/build.log"
}

# ---------------------------------------------------------------------------------------------
# Deploying and running Windows programs

# Copies into DIR what the .exe and .dll files in it need at run time: the DLLs they import,
# found recursively in the toolchain; the Qt plugins (platforms, TLS, style, icon format) and
# theirs; a qt.conf that makes DIR Qt's prefix; Qt's Chinese catalogue.
win_deploy() {
  local dir=$1 tc=$2 p f name found queue=() seen=" "
  local plugins=(platforms/qwindows.dll platforms/qoffscreen.dll tls/qopensslbackend.dll
    tls/qcertonlybackend.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)
  for p in "${plugins[@]}"; do
    [[ -f $tc/plugins/$p ]] || continue
    mkdir -p "$dir/$(dirname "$p")"
    cp -a "$tc/plugins/$p" "$dir/$p"
  done
  cp "$win_files/qt.conf" "$dir/qt.conf"
  mkdir -p "$dir/translations"
  cp -a "$tc"/translations/*.qm "$dir/translations/"
  while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$dir" -maxdepth 2 -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  while ((${#queue[@]} > 0)); do
    f=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r name; do
      [[ $seen == *" ${name,,} "* ]] && continue
      seen+="${name,,} "
      found=$(find "$tc/bin" -maxdepth 1 -iname "$name" -print -quit)
      [[ -n $found ]] || continue # a DLL of Windows itself
      if [[ ! -f $dir/$(basename "$found") ]]; then cp -a "$found" "$dir/"; fi
      queue+=("$dir/$(basename "$found")")
    done < <(/usr/bin/$triple-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done
}

# Runs a Windows program under Wine with no network but loopback, in a Wine prefix of its own
# (WINEPREFIX, created on first use), with Qt on its offscreen platform. On Windows that platform
# reads fonts with FreeType from QT_QPA_FONTDIR (here DejaVu from the host unless set).
# Wine keeps the caller's QT_* variables from the program and passes WINEQT_* ones as QT_*, so
# they are handed over under that name. QtTest writes nothing to a pipe under Wine: give it
# "-o FILE,txt".
win_run() {
  local prefix_dir=$1 v qt_env=()
  shift
  mkdir -p "$prefix_dir"
  local QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  local QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-Z:/usr/share/fonts/truetype/dejavu}
  export QT_QPA_PLATFORM QT_QPA_FONTDIR
  while read -r v; do qt_env+=("WINE$v=${!v}"); done < <(compgen -e | grep '^QT_')
  local runner
  runner=$(
    cat <<'EOF'
set -u
ip link set lo up 2>/dev/null || true
"$WINESERVER" -p
"$WINE" "$@"
rc=$?
"$WINESERVER" -k
"$WINESERVER" -w
exit $rc
EOF
  )
  local unshare_opts=(-n)
  [[ $(id -u) -eq 0 ]] || unshare_opts=(-r -n)
  env WINEPREFIX="$prefix_dir" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "${qt_env[@]}" WINE="$wine" WINESERVER="$wineserver" \
    unshare "${unshare_opts[@]}" -- bash -c "$runner" win_run "$@"
}

# A small program that links the toolchain's Qt (Widgets, Network, Test), OpenSSL, zlib and
# Boost.Asio, built with cmake/mingw-w64-x86_64.cmake and run under Wine.
smoke_check() {
  local tc=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir/src"
  cat >"$dir/src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(smoke LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Network Test)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.81 REQUIRED)
add_executable(smoke smoke.cpp)
target_compile_options(smoke PRIVATE -Wall -Wextra -Wpedantic)
target_link_libraries(smoke PRIVATE Qt6::Widgets Qt6::Network Qt6::Test OpenSSL::SSL OpenSSL::Crypto
  ZLIB::ZLIB Boost::headers ws2_32 mswsock)
EOF
  cat >"$dir/src/smoke.cpp" <<'EOF'
#include <QtCore/QLibraryInfo>
#include <QtCore/QPluginLoader>
#include <QtCore/QTranslator>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QSslSocket>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/version.hpp>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <chrono>

class Smoke : public QObject
{
    Q_OBJECT
private slots:
    void widgetOnOffscreenPlatform()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(!QFontDatabase::families().isEmpty());
        QWidget w;
        w.resize(160, 90);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.grab().size(), QSize(160, 90));
    }
    // The native platform needs a display that Wine lacks here; loading it checks its DLLs.
    void nativePluginsLoad()
    {
        for (const char *name : {"platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"}) {
            QPluginLoader loader(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                 + QLatin1String(name));
            QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        }
    }
    void openssl()
    {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        QVERIFY(ctx);
        SSL_CTX_free(ctx);
        qInfo("%s; %s", OpenSSL_version(OPENSSL_VERSION), OpenSSL_version(OPENSSL_DIR));
        QCOMPARE(QByteArray(OpenSSL_version(OPENSSL_DIR)),
                 QByteArray("OPENSSLDIR: \"C:/Program Files/Common Files/SSL\""));
        QVERIFY(QSslSocket::supportsSsl());
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
        qInfo("Qt TLS: %s", qPrintable(QSslSocket::sslLibraryVersionString()));
    }
    void zlibRoundTrip()
    {
        const QByteArray text(4000, 'p');
        uLongf packedSize = compressBound(uLong(text.size()));
        QByteArray packed(int(packedSize), '\0');
        QCOMPARE(compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                          reinterpret_cast<const Bytef *>(text.data()), uLong(text.size())), Z_OK);
        QByteArray back(text.size(), '\0');
        uLongf backSize = uLongf(back.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef *>(back.data()), &backSize,
                            reinterpret_cast<const Bytef *>(packed.data()), packedSize), Z_OK);
        QCOMPARE(back, text);
    }
    void asioTimer()
    {
        QCOMPARE(BOOST_VERSION / 100, 1081);
        boost::asio::io_context io;
        boost::asio::steady_timer timer(io, std::chrono::milliseconds(5));
        bool fired = false;
        timer.async_wait([&](const boost::system::error_code &ec) { fired = !ec; });
        io.run();
        QVERIFY(fired);
    }
    void qtCatalogue()
    {
        QTranslator translator;
        QVERIFY(translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                                QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    }
};

QTEST_MAIN(Smoke)
#include "smoke.moc"
EOF
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DPINGLARK_WIN_TOOLCHAIN="$tc"
  cmake --build "$dir/build" --parallel "$jobs"
  mkdir -p "$dir/app"
  cp "$dir/build/smoke.exe" "$dir/app/"
  win_deploy "$dir/app" "$tc"
  ls -R "$dir/app"
  local rc=0
  (cd "$dir/app" && win_run "$dir/wine" ./smoke.exe -o "result.txt,txt") || rc=$?
  cat "$dir/app/result.txt" || true
  if ((rc != 0)) || ! grep -q '^Totals: 8 passed, 0 failed, 0 skipped' "$dir/app/result.txt"; then
    echo "the smoke program failed (exit status $rc)"
    return 1
  fi
  rm -rf "$dir"
}

# ---------------------------------------------------------------------------------------------
# Steps

step_deps() { ensure_deps; }

ensure_toolchain() {
  ensure_deps
  resolve_versions
  toolchain_ready && return 0
  mkdir -p "$cache_base"
  exec 9>"$cache_base/.lock"
  if ! flock -n 9; then
    say "toolchain: another build holds $cache_base/.lock; waiting"
    flock 9
  fi
  toolchain_ready || build_toolchain
  exec 9>&-
}

step_toolchain() {
  ensure_toolchain
  say "toolchain: ready at $prefix"
}

step_path() {
  ensure_toolchain >&2
  printf '%s\n' "$prefix"
}

step_cached() {
  local p
  have_source_indexes || return 1
  for p in "${host_pkgs[@]}"; do installed "$p" || return 1; done
  (resolve_versions && toolchain_ready) 2>/dev/null
}

step_smoke() {
  ensure_toolchain
  open_log smoke "$key"
  local t0=$SECONDS
  logged "smoke check" smoke_check "$prefix" "$(mktemp -d "$cache_base/.smoke-XXXXXX")"
  say "smoke: passed in $(hms $((SECONDS - t0)))"
}

step_deploy() {
  [[ $# -eq 1 && -d $1 ]] || die "usage: windows.sh deploy DIR"
  # A build's install step names the toolchain it was configured with (cmake/Windows.cmake).
  if [[ -n ${PINGLARK_WIN_TOOLCHAIN:-} ]]; then
    [[ -f $PINGLARK_WIN_TOOLCHAIN/recipe.txt ]] || die "deploy: $PINGLARK_WIN_TOOLCHAIN is no toolchain folder"
    win_deploy "$1" "$PINGLARK_WIN_TOOLCHAIN"
    return
  fi
  ensure_toolchain
  win_deploy "$1" "$prefix"
}

not_implemented() {
  echo "windows.sh $1: not yet implemented" >&2
  exit 2
}

# The Windows build folder, shared with the build and test steps.
win_build_dir=${PINGLARK_WIN_BUILD_DIR:-$root/build-win}

# Configures the cross build in DIR against the cached toolchain; STEP names the caller in errors.
# Configured every time: quick when nothing changed, and it follows a new toolchain key.
win_configure() {
  local dir=$1 step=$2 cfg=$1/configure.log launcher=
  command -v ccache >/dev/null && launcher=ccache
  mkdir -p "$dir"
  if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DPINGLARK_WIN_TOOLCHAIN="$prefix" \
    -DPINGLARK_BUILD_BENCH=OFF >"$cfg" 2>&1; then
    cat "$cfg" >&2
    die "$step: configuring $dir failed"
  fi
}

step_build() {
  ensure_toolchain
  local t0=$SECONDS
  win_configure "$win_build_dir" build
  cmake --build "$win_build_dir" --parallel "$jobs"
  win_deploy "$win_build_dir" "$prefix"
  say "build: $win_build_dir built and deployed in $(hms $((SECONDS - t0)))"
}

# CTest runs each program through scripts/windows/wine-run.sh (the toolchain file's emulator).
step_test() {
  step_build
  local t0=$SECONDS rc=0
  (cd "$win_build_dir" && ctest --output-on-failure -j "$jobs" "$@") || rc=$?
  say "test: finished in $(hms $((SECONDS - t0))) with exit status $rc"
  return "$rc"
}

# Configures the cross build and builds the two programs, all that a package holds.
win_build_programs() {
  local dir=$1
  win_configure "$dir" package
  cmake --build "$dir" --parallel "$jobs" --target pinglark pinglark-cli
}

# The installer and the portable zip (cmake/Windows.cmake), then their round trips
# under Wine (scripts/windows/installer-check.sh).
step_package() {
  ensure_toolchain
  local t0=$SECONDS dir=$win_build_dir version setup zip
  win_build_programs "$dir"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  setup=$dir/pinglark-$version-win64-setup.exe
  zip=$dir/pinglark-$version-win64.zip
  rm -f "$setup" "$zip"
  if ! (cd "$dir" && cpack -G "NSIS64;ZIP") >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    die "package: cpack failed"
  fi
  [[ -f $setup && -f $zip ]] || die "package: cpack made no $setup and $zip"
  say "package: $setup ($(du -h "$setup" | cut -f1)), $zip ($(du -h "$zip" | cut -f1)) in $(hms $((SECONDS - t0)))"
  "$win_files/installer-check.sh" "$setup" "$zip"
}

case ${1:-} in
  deps | toolchain | path | cached | smoke | deploy | build | test | package)
    step=$1
    shift
    "step_$step" "$@"
    ;;
  *)
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$self" >&2
    exit 2
    ;;
esac
