#!/usr/bin/env bash
# Makes the Windows installer of one edition, an MSI built with msitools'
# wixl from the WiX source written below:
#
#   bash tools/make-windows-installer.sh EDITION STAGE OUTPUT.msi
#
# STAGE is the folder tools/make-windows-zip.sh fills: EDITION/porumeka.exe,
# EDITION/porumeka-each.exe, README.txt and THIRD-PARTY-NOTICES.txt.
#
# What it installs, for the current user alone and without administrator
# rights (msiexec /i porumeka-….msi; /qn for no questions):
#   %LOCALAPPDATA%\Programs\Porumeka\  porumeka.exe, porumeka-each.exe,
#                                      README.txt, THIRD-PARTY-NOTICES.txt
#   the Start menu                     "ポルメカ", porumeka.exe (no picture:
#                                      it tells what to do)
#   the desktop and Send to            "ポルメカ", porumeka-each.exe: the
#                                      pictures dropped onto it or sent to it
#                                      are framed one after the other; and
#                                      "ポルメカ（全体）", porumeka-each.exe
#                                      --whole, which frames the whole of
#                                      each
#   the right-click menu of each picture type (HKCU\Software\Classes\
#   SystemFileAssociations\<ext>\shell): "ポルメカで額装", porumeka-each.exe
#   on the chosen file, and "ポルメカで額装（全体）", porumeka-each.exe
#   --whole; verbs beside the others, never a default program, never a
#   changed file association.
# Apps (Programs and Features) lists it with a clean uninstall: every
# file, shortcut and key it made goes, and the folders it made when empty.
#
# Both editions are one product ("ポルメカ"): installing one replaces the
# other, as the Debian packages do. The codes are derived from fixed names,
# so the same sources make the same installer.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 toned|colour STAGE OUTPUT.msi" >&2
  exit 2
fi
edition=$1
stage=$(realpath "$2")
output=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/.." && pwd)

# The picture types the right-click verb is offered on.
extensions=(.bmp .jpg .jpeg .png .webp .heic .heif .avif)

# What is offered: the shortcuts on the desktop and in Send to,
# "KEY|TEXT|OPTIONS|DESCRIPTION" (KEY names their components, TEXT is the
# shortcut's name, DESCRIPTION its tip), and the right-click verbs,
# "KEY|TEXT|OPTIONS" (KEY is the verb's key under shell\, TEXT its menu
# text), each starting porumeka-each.exe with OPTIONS before the pictures.
# The second of each frames the whole picture.
shortcuts=("Each|ポルメカ||ドロップした画像を一枚ずつ額縁に入れて保存します。"
  "Whole|ポルメカ（全体）|--whole|ドロップした画像の全体を一枚ずつ額縁に入れて保存します。")
verbs=("Porumeka|ポルメカで額装|" "PorumekaWhole|ポルメカで額装（全体）|--whole")

case $edition in
  toned) edition_text=単色調 ;;
  colour) edition_text=カラー ;;
  *) echo "make-windows-installer: no edition $edition" >&2; exit 2 ;;
esac
version=$(sed -n 's/^project(porumeka VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "make-windows-installer: no version in CMakeLists.txt" >&2; exit 1; }
next_version="${version%.*}.$((${version##*.} + 1))"
for f in "$edition/porumeka.exe" "$edition/porumeka-each.exe" README.txt THIRD-PARTY-NOTICES.txt; do
  [ -f "$stage/$f" ] || { echo "make-windows-installer: $stage has no $f" >&2; exit 1; }
done

# A GUID made from a name (the form of a name-based UUID from SHA-1).
guid() {
  local h
  h=$(printf 'porumeka-windows-installer:%s' "$1" | sha1sum | cut -c1-32 | tr a-f A-F)
  printf '%s-%s-5%s-%X%s-%s\n' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(((16#${h:16:1} & 3) | 8)) "${h:17:3}" "${h:20:12}"
}
# Text for an XML attribute.
xml() {
  local s=$1
  s=${s//&/&amp;} s=${s//</&lt;} s=${s//>/&gt;} s=${s//\"/&quot;}
  printf '%s' "$s"
}

# One HKCU value per component, the component's key path (a component in
# the user's profile is known to be installed by a key of the user's).
keypath() { # NAME
  printf '          <RegistryValue Root="HKCU" Key="Software\\Porumeka\\Installer" Name="%s" Type="integer" Value="1" KeyPath="yes"/>\n' "$1"
}

wxs="$output.wxs"
mkdir -p "$(dirname "$output")"
{
  cat <<WXS
<?xml version="1.0" encoding="utf-8"?>
<!-- Made by tools/make-windows-installer.sh; edit that, not this. -->
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$(guid "product:$edition:$version")" Name="ポルメカ ($edition_text)" Language="1041" Codepage="932"
           Version="$version" Manufacturer="Porumeka" UpgradeCode="$(guid upgrade)">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser" SummaryCodepage="932"
             Description="ポルメカ ($edition_text) $version" Comments="ポルメカ: 画像を額縁に入れて保存します。"/>
    <Media Id="1" Cabinet="porumeka.cab" EmbedCab="yes"/>
    <!-- The other edition of this version, or an earlier version, is
         removed first: every version below the next one (wixl writes the
         maximum as exclusive). -->
    <Upgrade Id="$(guid upgrade)">
      <UpgradeVersion Minimum="0.0.0" IncludeMinimum="yes" Maximum="$next_version" IncludeMaximum="no"
                      Property="PORUMEKA_INSTALLED"/>
    </Upgrade>
    <InstallExecuteSequence>
      <RemoveExistingProducts After="InstallValidate"/>
    </InstallExecuteSequence>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <Property Id="ARPCONTACT" Value="Porumeka"/>
    <Property Id="ARPCOMMENTS" Value="画像を額縁に入れて保存します。"/>
    <!-- Apps shows the program's own icon; Windows wants the icon's name to
         end as its file does. -->
    <Property Id="ARPPRODUCTICON" Value="porumeka.exe"/>
    <Icon Id="porumeka.exe" SourceFile="$edition/porumeka.exe"/>

    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="UserProgramsFolder" Name="Programs">
          <Directory Id="INSTALLDIR" Name="Porumeka"/>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder"/>
      <Directory Id="DesktopFolder"/>
      <Directory Id="SendToFolder"/>
    </Directory>

    <DirectoryRef Id="INSTALLDIR">
      <Component Id="Program" Guid="$(guid component:Program)">
$(keypath Program)
        <File Id="PorumekaExe" Name="porumeka.exe" Source="$edition/porumeka.exe"/>
        <File Id="PorumekaEachExe" Name="porumeka-each.exe" Source="$edition/porumeka-each.exe"/>
        <File Id="ReadMe" Name="README.txt" Source="README.txt"/>
        <File Id="Notices" Name="THIRD-PARTY-NOTICES.txt" Source="THIRD-PARTY-NOTICES.txt"/>
        <RemoveFolder Id="RemoveInstallDir" On="uninstall"/>
      </Component>
    </DirectoryRef>
    <!-- Programs goes too when it was made for Porumeka and is left empty. -->
    <DirectoryRef Id="UserProgramsFolder">
      <Component Id="UserPrograms" Guid="$(guid component:UserPrograms)">
$(keypath UserPrograms)
        <RemoveFolder Id="RemoveUserProgramsFolder" On="uninstall"/>
      </Component>
    </DirectoryRef>
    <DirectoryRef Id="INSTALLDIR">
WXS
  for entry in "${verbs[@]}"; do
    IFS='|' read -r key text options <<<"$entry"
    echo "      <Component Id=\"Verb$key\" Guid=\"$(guid "component:Verb$key")\">"
    keypath "Verb$key"
    for ext in "${extensions[@]}"; do
      shell="Software\\Classes\\SystemFileAssociations\\$ext\\shell\\$key"
      cat <<WXS
        <RegistryValue Root="HKCU" Key="$shell" Type="string" Value="$(xml "$text")"/>
        <RegistryValue Root="HKCU" Key="$shell" Name="Icon" Type="string" Value="[INSTALLDIR]porumeka.exe,0"/>
        <RegistryValue Root="HKCU" Key="$shell\\command" Type="string"
                       Value="&quot;[INSTALLDIR]porumeka-each.exe&quot; $(xml "${options:+$options }")&quot;%1&quot;"/>
WXS
    done
    echo "      </Component>"
  done
  cat <<WXS
    </DirectoryRef>

    <!-- The shortcuts' components lie in the program's folder, not in the
         folders they put shortcuts in: an uninstall removes the empty
         folders of its components, and the desktop and Send to are the
         user's, however empty. -->
    <DirectoryRef Id="INSTALLDIR">
      <Component Id="StartMenu" Guid="$(guid component:StartMenu)">
$(keypath StartMenu)
        <Shortcut Id="StartMenuShortcut" Directory="ProgramMenuFolder" Name="ポルメカ"
                  Description="画像を額縁に入れて保存します。"
                  Target="[INSTALLDIR]porumeka.exe" WorkingDirectory="INSTALLDIR"/>
      </Component>
WXS
  for folder in Desktop SendTo; do
    for entry in "${shortcuts[@]}"; do
      IFS='|' read -r key text options description <<<"$entry"
      cat <<WXS
      <Component Id="$folder$key" Guid="$(guid "component:$folder$key")">
$(keypath "$folder$key")
        <Shortcut Id="${folder}${key}Shortcut" Directory="${folder}Folder" Name="$(xml "$text")"
                  Description="$(xml "$description")"
                  Target="[INSTALLDIR]porumeka-each.exe"${options:+ Arguments=\"$(xml "$options")\"} WorkingDirectory="INSTALLDIR"/>
      </Component>
WXS
    done
  done
  cat <<WXS
    </DirectoryRef>

    <Feature Id="Porumeka" Level="1" Title="ポルメカ">
      <ComponentRef Id="Program"/>
      <ComponentRef Id="UserPrograms"/>
      <ComponentRef Id="StartMenu"/>
WXS
  for entry in "${verbs[@]}"; do
    echo "      <ComponentRef Id=\"Verb${entry%%|*}\"/>"
  done
  for folder in Desktop SendTo; do
    for entry in "${shortcuts[@]}"; do
      echo "      <ComponentRef Id=\"$folder${entry%%|*}\"/>"
    done
  done
  cat <<WXS
    </Feature>
  </Product>
</Wix>
WXS
} >"$wxs"

# The files are named relative to the stage. wixl writes the database's
# strings in the Windows code page of the language WINDOWS_LANGUAGE names
# (Japanese: 932) but records none; the database is then told its code
# page, so that every Windows reads the Japanese names as they are.
rm -f "$output"
(cd "$stage" && WINDOWS_LANGUAGE=ja wixl -a x64 -o "$output" "$wxs")
printf '\r\n\r\n932\t_ForceCodepage\r\n' >"$output.codepage.idt"
WINDOWS_LANGUAGE=ja msibuild "$output" -i "$output.codepage.idt"
rm -f "$output.codepage.idt"
name=$(msiinfo export "$output" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductName" { print $2 }')
if [ "$name" != "ポルメカ ($edition_text)" ]; then
  echo "make-windows-installer: the installer names itself \"$name\", not \"ポルメカ ($edition_text)\"" >&2
  exit 1
fi
echo "make-windows-installer: $output"
