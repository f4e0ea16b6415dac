# Sourced by scripts that let the real desktop open the logon script from a
# build tree: the file type and desktop entry that the .deb installs, built
# into <build>/desktop-data by CMake, with their databases made there and
# put first on XDG_DATA_DIRS. Nothing of the user's own desktop is changed.

# use_build_desktop_data BUILD
use_build_desktop_data() {
  local data
  data=$(cd "$1" && pwd)/desktop-data
  [[ -f $data/applications/morvane-logon-script.desktop ]] || {
    echo "no desktop data in $1: configure it with CMake first" >&2
    return 1
  }
  export XDG_DATA_DIRS="$data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  update-mime-database "$data/mime" >/dev/null
  update-desktop-database "$data/applications" >/dev/null
}
