#!/bin/sh
# Fails when a source file includes a layer above its own, or a platform room beside its own.
# Usage: check_layers.sh SRC_DIR
# The program's layers, lowest first: platform <- toolkit <- records <- app <- cleaning, viewing
# <- shell <- main. The platform is a room per job (terminal, files, hardware, printers) over the
# system basics, the one room they share. The toolkit sees the terminal and the basics only;
# records hold file formats and see no toolkit; the test doubles in testing are for tests and
# tools, so no program layer may include them.
src=${1:?usage: check_layers.sh SRC_DIR}
rooms="platform/system platform/terminal platform/files platform/hardware platform/printers"
allowed() {
  case $1 in
    platform/system) echo "platform/system" ;;
    platform/terminal | platform/files | platform/hardware | platform/printers) echo "platform/system $1" ;;
    toolkit) echo "platform/system platform/terminal toolkit" ;;
    records) echo "platform/system platform/files records" ;;
    app) echo "$rooms toolkit records app" ;;
    cleaning) echo "$rooms toolkit records app cleaning" ;;
    viewing) echo "$rooms toolkit records app viewing" ;;
    shell | main) echo "$rooms toolkit records app cleaning viewing shell" ;;
    testing) echo "$rooms toolkit records app testing" ;;
    *) echo "" ;;
  esac
}
# The layer of a path inside src: its folder, or for the platform its room.
layer_of() {
  case $1 in
    platform/*/*) echo "$1" | cut -d/ -f1-2 ;;
    platform/*) echo "platform" ;;
    */*) echo "${1%%/*}" ;;
    *) echo main ;;
  esac
}
bad=0
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
  layer=$(layer_of "$file")
  ok=$(allowed "$layer")
  if [ -z "$ok" ]; then
    echo "$file: folder '$layer' is not a known layer"
    bad=1
    continue
  fi
  for path in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*/[^"]*\)".*|\1|p' "$src/$file"); do
    inc=$(layer_of "$path")
    case " $ok " in
      *" $inc "*) ;;
      *) echo "$file: includes '$inc', a layer it may not see"; bad=1 ;;
    esac
  done
done
[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
