#!/usr/bin/env bash
# winsim-lnk as an image's author uses it: a link written with every option
# shows the same fields; show refuses a file that is no link (1); write
# without a target, or with a bad option, is a usage error (2).
set -u
lnk=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # description, condition...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fails=$((fails + 1)); fi
}

"$lnk" write "$work/a.lnk" --target 'C:\Program Files\ZAD Client\zad.exe' --workdir 'C:\Program Files\ZAD Client' \
  --args '"C:\Data\a b.ini" /quiet' --description 'ZAD Client' --icon 'C:\Program Files\ZAD Client\zad.exe,2' \
  --show 7 --hotkey 0x0641 --attributes 0x20
check "write gives 0" test $? -eq 0
"$lnk" show "$work/a.lnk" >"$work/out"
check "show gives 0" test $? -eq 0
cat >"$work/expected" <<'END'
target: C:\Program Files\ZAD Client\zad.exe
working directory: C:\Program Files\ZAD Client
arguments: "C:\Data\a b.ini" /quiet
description: ZAD Client
icon: C:\Program Files\ZAD Client\zad.exe,2
show command: 7
hotkey: 0x0641
attributes: 0x00000020
END
check "show prints the fields written" diff -u "$work/expected" "$work/out"

# UTF-8 on the command line, the code page in the file: 0xE9 for é in 1252.
"$lnk" write "$work/c.lnk" --target 'C:\Café\x.exe' --codepage 1252
check "a code page 1252 letter" test "$("$lnk" show "$work/c.lnk" | head -1)" = 'target: C:\Café\x.exe'
check "... stored as its byte" grep -q $'Caf\xe9' "$work/c.lnk"

printf 'not a link' >"$work/no.lnk"
"$lnk" show "$work/no.lnk" >/dev/null 2>"$work/err"
check "show of a file that is no link gives 1" test $? -eq 1
check "... and says so" grep -q "not a shell link" "$work/err"
"$lnk" write "$work/b.lnk" --args x >/dev/null 2>&1
check "write without --target gives 2" test $? -eq 2
"$lnk" write "$work/b.lnk" --target x --icon nocomma >/dev/null 2>&1
check "an icon without its index gives 2" test $? -eq 2
check "... and writes nothing" test ! -e "$work/b.lnk"
exit $((fails > 0))
