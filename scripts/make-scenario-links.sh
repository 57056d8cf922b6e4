#!/bin/sh
# Writes the shell links (.lnk) of the shortcut scenarios and of the demo
# machine with winsim-lnk. The links are committed as binary files; run this
# again after changing a line here, and commit what it wrote.
#
#   scripts/make-scenario-links.sh [WINSIM_LNK]     (default: build/native/bin/winsim-lnk)
set -eu
cd "$(dirname "$0")/.."
lnk=${1:-build/native/bin/winsim-lnk}
[ -x "$lnk" ] || { echo "no winsim-lnk at $lnk: build the native preset first" >&2; exit 2; }

D='C:\Program Files\Velmor\ZAD Client'

# link HOSTPATH TARGET [winsim-lnk options ...]
link() {
  out=$1
  target=$2
  shift 2
  mkdir -p "$(dirname "$out")"
  "$lnk" write "$out" --target "$target" "$@"
}

# ---------------------------------------------------------------- shortcuts
# The same Start Menu and Desktop for all users (NT 4 and later) and for the
# current user (Windows 9x): each platform migrates one of the two.
for root in "All Users" "User"; do
  m="tests/scenarios/shortcuts/overlay/drive_c/$root/Start Menu"
  d="tests/scenarios/shortcuts/overlay/drive_c/$root/Desktop"
  link "$m/Programs/ZAD Client/Connection Manager.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Work' --args '/x' \
    --description 'Old manager' --icon "$D\\hxcmgr32.exe,0"
  link "$m/Programs/ZAD Client/Help.lnk" "$D\\hxcpub.hlp" --workdir 'C:\Help' --description 'Old help'
  link "$m/Programs/ZAD Client/Uninstall ZAD Client.lnk" 'C:\windows\IsUninst.exe' \
    --args "-f\"$D\\DeIsL1.isu\"" --workdir 'C:\windows'
  link "$m/Programs/ZAD Client/Remove Tools.lnk" 'C:\windows\IsUninst.exe' \
    --args "-f\"$D\\Tools.isu\" -cC:\\Other\\uninstlx.dll" --workdir 'C:\windows'
  link "$m/Short.lnk" 'C:\PROGRA~1\Velmor\ZADCLI~1\hxcmgr32.exe' --workdir 'C:\Short'
  link "$m/Other.lnk" 'C:\Other\hxcmgr32.exe' --workdir 'C:\Other'
  link "$m/Tools.lnk" 'C:\Tools\tool.exe' --args "-f x -y" --workdir 'C:\Tools'
  link "$m/Again/ZAD Connection Manager.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Again'
  link "$m/Blocked/Old.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Blocked'
  link "$d/Manager.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Desk'
done

# ---------------------------------------------------------------- shortcut-classes
link "tests/scenarios/shortcut-classes/overlay/drive_c/All Users/Desktop/ZAD Connection Manager.lnk2" \
  'C:\Earlier\lx.exe' --workdir 'C:\Earlier'

# ---------------------------------------------------------------- shortcuts-manager-missing
m="tests/scenarios/shortcuts-manager-missing/overlay/drive_c/All Users/Start Menu"
d="tests/scenarios/shortcuts-manager-missing/overlay/drive_c/All Users/Desktop"
link "$m/Connection Manager.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Work'
link "$d/ZAD Connection Manager.lnk" "$D\\lx.exe" --workdir "$D" --description 'ZAD Connection Manager'

# ---------------------------------------------------------------- uninstall-entries
p="tests/scenarios/uninstall-entries/overlay/drive_c/All Users/Start Menu/Programs"
link "$p/A ZAD/Uninstall.lnk" 'C:\windows\IsUninst.exe' --args "-f\"$D\\DeIsL1.isu\""
link "$p/A ZAD/Done.lnk" 'C:\windows\IsUninst.exe' --args "-f\"$D\\DeIsL1.isu\" -cC:\\ZAD\\uninstlx.dll"
link "$p/A ZAD/Readme.lnk" 'C:\windows\notepad.exe' --args 'C:\my-files\readme.txt'
link "$p/B ZAD/Uninstall.lnk" 'C:\windows\IsUninst.exe' --args "-f\"$D\\DeIsL2.isu\""

# ---------------------------------------------------------------- shell-folders-bad
b="tests/scenarios/shell-folders-bad/overlay/drive_c"
link "$b/Root.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Root'
link "$b/Program Files/Velmor/ZAD Client/Desktop/Relative.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Relative'
link "$b/Menu/Programs/ZAD Client/Uninstall.lnk" 'C:\windows\IsUninst.exe' --args "-f\"$D\\DeIsL1.isu\""

# ---------------------------------------------------------------- shortcuts-deep-tree
t="tests/scenarios/shortcuts-deep-tree/overlay/drive_c/All Users/Start Menu"
seg=dddddddddddddddddddddddddddddddddddddddddddddddddd   # 50 characters
# C:\All Users\Start Menu is 23 characters, four levels below it 227: the new
# name fits there (254); ten more characters and it does not (265), so the old
# shortcut stays; a fifth level (278) is not walked at all.
deep="$t/$seg/$seg/$seg/$seg"
link "$deep/Fits.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Fits'
link "$deep/eeeeeeeeee/Cut.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Cut'
link "$deep/$seg/Deeper.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Deeper'

# ---------------------------------------------------------------- install-dir-too-long-uninstall
p="tests/scenarios/install-dir-too-long-uninstall/overlay/drive_c/All Users/Start Menu/Programs/ZAD Client"
link "$p/Uninstall.lnk" 'C:\windows\IsUninst.exe' --args "-f\"$D\\DeIsL1.isu\""
link "$p/Old.lnk" "$D\\hxcmgr32.exe" --workdir 'C:\Work'

# ---------------------------------------------------------------- the demo machine
m="examples/machines/demo/drive_c/Documents and Settings/All Users/Start Menu"
d="examples/machines/demo/drive_c/Documents and Settings/All Users/Desktop"
link "$m/Programs/Velmor ZAD Client/ZAD Connection Manager 3.lnk" "$D\\hxcmgr32.exe" --workdir "$D" \
  --description 'ZAD Connection Manager' --icon "$D\\hxcmgr32.exe,0"
link "$m/Programs/Velmor ZAD Client/ZAD Client Help.lnk" "$D\\hxcpub.hlp" --workdir "$D"
link "$m/Programs/Velmor ZAD Client/Uninstall ZAD Client.lnk" 'C:\WINDOWS\UNINST.EXE' \
  --args "-f\"$D\\DeIsL1.isu\"" --workdir 'C:\WINDOWS'
link "$d/ZAD Connection Manager 3.lnk" "$D\\hxcmgr32.exe" --workdir "$D" --description 'ZAD Connection Manager'
echo "links written"
