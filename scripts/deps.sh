# Sourced by the set-up scripts: installs the Debian packages that are missing.
TESSARY_PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev googletest
  zlib1g-dev libjpeg62-turbo-dev libjbig2dec0-dev libfreetype-dev libfontconfig-dev
  libgs-dev libopenjp2-7-dev liblcms2-dev libgif-dev libpng-dev libfltk1.3-dev
  ghostscript qpdf poppler-utils fonts-dejavu-core time python3
  xvfb xauth x11-apps netpbm fonts-nanum fonts-liberation
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  libtiff-tools libjpeg-turbo-progs libopenjp2-tools liblcms2-utils libtiff-dev
  libgs-common
)

tessary_ensure_packages() {
  local missing=() p
  for p in "${TESSARY_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
