; The Windows installer of the driver and its tools, built by
; scripts/package-windows with makensis:
;   makensis -DVERSION=1.0.0 -DFULL_VERSION=1.0.0.<build> -DVENDOR=<publisher> -DCOPYRIGHT=<line>
;            -DOUTFILE=<folder>/<name>-setup.exe -DOUTNAME=<name>-setup.exe -DLISTS=<folder> -DSIZE_KB=<n> [-DTOOLS] windows-installer.nsi
; LISTS holds the file lists that package-windows writes from the package's
; tree (install_dirs.nsh, install_files.nsh, uninstall_files.nsh,
; uninstall_dirs.nsh), so the installer holds exactly what the zip holds and
; the uninstaller removes exactly that.
;
; It installs into Program Files\ostrel_qx768 for every user, and, where the
; package has the tools (TOOLS), on request adds its tools folder to the
; system PATH: on the components page, or with /ADDTOPATH in a silent install
; (/S). That folder holds the two programs and no DLL: their runtime is in a
; subfolder that their manifests name, so other programs never load it
; through PATH. The uninstaller removes the files it installed, the folders
; when they are empty (and the parent folders the install created for a /D=
; folder), its PATH entry, its entry in the list of programs, and the copy of
; itself it runs from.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "ostrel_qx768"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define PATH_DIR "$INSTDIR\tools"

Name "QX768 PLC communication driver ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${FULL_VERSION}"
VIFileVersion "${FULL_VERSION}"
VIAddVersionKey "ProductName" "QX768 PLC communication driver"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey "FileDescription" "Installer of the QX768 PLC communication driver and its tools"
VIAddVersionKey "FileVersion" "${FULL_VERSION}"
VIAddVersionKey "ProductVersion" "${FULL_VERSION}"
VIAddVersionKey "OriginalFilename" "${OUTNAME}"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var CreatedTop

; The highest folder above $INSTDIR that does not exist yet, or nothing: the
; install creates it and every folder below it, and the uninstall removes
; them again (each only when empty).
Function FindCreatedParents
  StrCpy $CreatedTop ""
  StrCpy $0 "$INSTDIR"
  ${Do}
    ${GetParent} "$0" $0
    ${If} $0 == ""
    ${OrIf} ${FileExists} "$0\*.*"
      ${Break}
    ${EndIf}
    StrCpy $CreatedTop "$0"
  ${Loop}
FunctionEnd

Section "Driver, tools and guide" SecFiles
  SectionIn RO
  Call FindCreatedParents
  ; An install over an earlier one keeps what that one created.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "CreatedParents"
  ${If} $CreatedTop == ""
  ${AndIf} $1 == "$INSTDIR"
    StrCpy $CreatedTop "$2"
  ${EndIf}
  SetOutPath "$INSTDIR"
  !include "${LISTS}/install_dirs.nsh"
  !include "${LISTS}/install_files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QX768 PLC communication driver"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${FULL_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $CreatedTop != ""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedParents" "$CreatedTop"
  ${Else}
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "CreatedParents"
  ${EndIf}
SectionEnd

!ifdef TOOLS
; NSIS strings hold NSIS_MAX_STRLEN characters: a PATH that might not fit is
; left alone rather than cut, and the installer says so.
Section /o "Add the tools to the system PATH" SecPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  StrLen $2 "${PATH_DIR};"
  IntOp $1 $1 + $2
  ${If} ${Errors}
  ${OrIf} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH left unchanged: it is too long to edit here; add ${PATH_DIR} yourself"
  ${Else}
    ${WordAdd} "$0" ";" "+${PATH_DIR}" $0
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "/ADDTOPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
!endif

Section "Uninstall"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ClearErrors
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${IfNot} ${Errors}
      ${un.WordAdd} "$1" ";" "-${PATH_DIR}" $1
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "CreatedParents"
  !include "${LISTS}/uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  !include "${LISTS}/uninstall_dirs.nsh"
  RMDir "$INSTDIR"
  ; The parents the install created, up to the highest, each only when
  ; empty, and only where that one is above $INSTDIR.
  StrLen $3 "$2\"
  StrCpy $4 "$INSTDIR" $3
  ${If} $2 != ""
  ${AndIf} $4 == "$2\"
    StrCpy $5 "$INSTDIR"
    ${Do}
      ${un.GetParent} "$5" $5
      RMDir "$5"
    ${LoopUntil} $5 == "$2"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The uninstaller runs from a copy of itself in %TEMP%\~nsuN.tmp, which
  ; Windows would remove only at the next restart: a hidden cmd removes it
  ; once this copy has ended.
  ${un.GetFileName} "$EXEDIR" $6
  StrCpy $6 $6 4
  ${If} $6 == "~nsu"
    ; Started in a folder of its own, not in the one it removes.
    SetOutPath "$TEMP"
    ExecShell "" "$SYSDIR\cmd.exe" '/c ping -n 3 127.0.0.1 >nul & rd /s /q "$EXEDIR" 2>nul & ping -n 6 127.0.0.1 >nul & rd /s /q "$EXEDIR" 2>nul' SW_HIDE
  ${EndIf}
SectionEnd
