#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: when
# everything is already present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang-14 lld-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mips-linux-gnu binutils-mips-linux-gnu libunicorn-dev libcapstone-dev
  libasmjit-dev libfmt-dev nlohmann-json3-dev libconcurrentqueue-dev
  libxxhash-dev xxhash libzstd-dev zlib1g-dev libzip-dev zip unzip
  libsdl2-dev libx11-dev libfreetype-dev libstb-dev librsvg2-dev libgtk-3-dev libimgui-dev
  libvulkan-dev libvulkan-volk-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  glslang-tools glslc libshaderc-dev spirv-tools
  xvfb xauth x11-apps imagemagick chromium python3
  python3-numpy  # reference quaternion operations for the motion-fusion tests
  spirv-cross    # reflection of the compiled fixed programs in the shader tests
  spirv-headers  # the SPIR-V grammar, source of the specialiser's opcode tables
  python3-xxhash # XXH3 in Python: oracle of the shader description's hash and the TMEM hash
  zstd  # the zstd CLI: the oracle for Zstandard entries of zip archives
  libglm-dev  # the renderer math tests compare against GLM
  fonts-inter  # the UI engine's text layout is compared with Chromium's in this face
  libharfbuzz-dev  # the UI engine shapes runs for the kerning fonts keep in GPOS
  python3-webcolors  # CSS colour names and hex forms: oracle of the UI colour parser
  g++-mingw-w64-x86-64 directx-headers-dev  # the Direct3D 12 back end's cross build for Windows
  wine64  # runs the cross-built Direct3D 12 back end in its tests
  librsvg2-bin  # rsvg-convert: the oracle of the UI engine's SVG element
  xdotool  # plays the user in the file-dialog test under Xvfb
  evilwm  # a small window manager: full screen under Xvfb in the window-mode test
  xdg-utils  # xdg-open: "Open Mods Folder" shows the mods folder in the desktop's file manager
  x11-utils  # xwininfo finds the program's window in its tests and in scripts/run.sh
  python3-fonttools  # renames DejaVu Sans into the stand-in prompt font at build time
  fonts-symbola  # outline emoji, staged as the UI's emoji fallback font
  fonts-comic-neue  # the launcher's comic face, staged as "Suplexmentary Comic NC.ttf"
)
VMA_PACKAGE=libvulkan-memory-allocator-dev

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}" "$VMA_PACKAGE"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq

debian_missing=()
for p in "${missing[@]}"; do
  [ "$p" = "$VMA_PACKAGE" ] || debian_missing+=("$p")
done
if [ ${#debian_missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${debian_missing[@]}"
fi

# The allocator header has no bookworm package: fetch trixie's (header only,
# no dependencies) through a temporary source list so the machine's own lists
# stay as they are.
if ! dpkg-query -W -f='${Status}' "$VMA_PACKAGE" 2>/dev/null | grep -q "install ok installed"; then
  # The archive the machine already uses (deb822 "URIs:" or one-line "deb" form).
  mirror=$( (cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true) \
           | sed -nE 's/^(URIs:[[:space:]]*|deb[[:space:]]+(\[[^]]*\][[:space:]]+)?)(https?:\/\/[^[:space:]]+\/debian\/?)([[:space:]].*)?$/\3/p' \
           | head -n1)
  mirror=${mirror:-http://deb.debian.org/debian}
  tmp=$(mktemp -d)
  mkdir -p "$tmp/lists/partial" "$tmp/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror%/} trixie main" > "$tmp/trixie.list"
  apt_opts=(-o Dir::Etc::SourceList="$tmp/trixie.list" -o Dir::Etc::SourceParts=/dev/null
            -o Dir::State::Lists="$tmp/lists" -o Dir::Cache::Archives="$tmp/archives")
  $SUDO apt-get "${apt_opts[@]}" update -qq
  (cd "$tmp" && $SUDO apt-get "${apt_opts[@]}" download "$VMA_PACKAGE")
  $SUDO dpkg -i "$tmp"/${VMA_PACKAGE}_*.deb
  $SUDO rm -rf "$tmp"
fi
echo "install-deps: done"
