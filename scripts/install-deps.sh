#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running zelvanvesk need.
# Idempotent: packages already present are skipped, so a second run costs one dpkg query.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-dev lld
  # the C++ back end's tests build the generated plug-ins with g++ 12 and its sanitizers
  g++-12 libasan8 libubsan1
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # peers the benchmarks run beside the project
  libspdlog-dev libcereal-dev glslang-tools glslang-dev spirv-tools spirv-cross libspirv-cross-c-shared-dev libxml2-dev
  # grammar generators (ANTLR needs a JRE; Bison writes the text scene parser)
  bison
  antlr libantlr-dev default-jre-headless
  # libraries
  libwxgtk3.2-dev libgtk-3-dev libglib2.0-dev libexpat1-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
  libopenexr-dev libxnvctrl-dev libre2-dev
  # reference and peer of the ray-traced hierarchies' tests and benchmarks
  libembree-dev
  # peers of the database benchmarks
  liblmdb-dev libsqlite3-dev
  # peer of the dual graph benchmark
  libosd-dev
  # peers of the scheduler benchmarks
  libtbb-dev libomp-dev
  # the administration web server (with GnuTLS), and the HTTP clients of its tests
  libmicrohttpd-dev libcurl4-openssl-dev curl
  # peers of the scene import tests and benchmarks (OBJ readers, and assimp with its test
  # models), and the mesh library's second opinion and benchmark peer (assimp)
  libtinyobjloader-dev libassimp-dev assimp-testmodels
  # the COLLADA importer's second opinion: a schema and link validator for its corpus
  opencollada-tools
  # peers of the software-shader tests and benchmarks: Sobol and Halton points, texture lookups
  libgsl-dev libopenimageio-dev
  # the cluster module: membership on etcd (its JSON gateway), the handshake's HMAC
  etcd-server nlohmann-json3-dev libssl-dev
  # independent writers and readers of the image tests' files
  imagemagick openexr
  # the fonts the texture-font textures are rendered from at build time
  fonts-dejavu-core
  # OpenGL, X11 and the virtual display the GL tests run on
  libgl-dev libglx-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libxext-dev libxdamage-dev
  xvfb xauth x11-utils mesa-utils
  # the window manager and input tool of the program's person-like test
  openbox xdotool
  # the clipboard reader through which the person-like tests read the log window's text
  xclip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
