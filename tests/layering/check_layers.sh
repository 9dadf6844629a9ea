#!/bin/sh
# Fails when a source file includes a layer above its own. Usage: check_layers.sh SRC_DIR
# The program's layers, lowest first: platform <- toolkit <- records <- cleaning, viewing <- shell
# <- main. records holds file formats only and sees no toolkit; the test doubles in testing are
# for tests and tools, so no program layer may include them.
src=${1:?usage: check_layers.sh SRC_DIR}
allowed() {
  case $1 in
    platform) echo "platform" ;;
    toolkit) echo "platform toolkit" ;;
    records) echo "platform records" ;;
    cleaning) echo "platform toolkit records cleaning" ;;
    viewing) echo "platform toolkit records viewing" ;;
    shell | main) echo "platform toolkit records cleaning viewing shell" ;;
    testing) echo "platform toolkit testing" ;;
    *) echo "" ;;
  esac
}
bad=0
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
  case $file in
    */*) layer=${file%%/*} ;;
    *) layer=main ;;
  esac
  ok=$(allowed "$layer")
  if [ -z "$ok" ]; then
    echo "$file: folder '$layer' is not a known layer"
    bad=1
    continue
  fi
  for inc in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\)/.*".*|\1|p' "$src/$file"); do
    case " $ok " in
      *" $inc "*) ;;
      *) echo "$file: includes '$inc', a layer it may not see"; bad=1 ;;
    esac
  done
done
[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
