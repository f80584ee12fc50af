; The peer: a bootstrapper made with NSIS that does the same core job as carrier's. It
; carries the installer uncompressed, unpacks it into a fresh temporary folder under its own
; file name, starts it with its own parameters, waits, deletes it and ends with its exit code
; (-1 when it could not be started). makensis -DPACKAGE=<installer> -DOUTFILE=<exe> Peer.nsi
Unicode true
SetCompress off
; carrier does not checksum its own file either: without this the peer reads itself whole.
CRCCheck off
SilentInstall silent
RequestExecutionLevel user
Name "Marrowlight Bench Peer"
OutFile "${OUTFILE}"

!include FileFunc.nsh

Section
    ${GetParameters} $R0
    ; A fresh folder under the temporary-files folder, removed by NSIS when it ends.
    InitPluginsDir
    SetOutPath "$PLUGINSDIR"
    File "/oname=$PLUGINSDIR\$EXEFILE" "${PACKAGE}"
    ClearErrors
    ExecWait '"$PLUGINSDIR\$EXEFILE" $R0' $R1
    IfErrors 0 +2
        StrCpy $R1 -1
    Delete "$PLUGINSDIR\$EXEFILE"
    SetOutPath "$TEMP"
    SetErrorLevel $R1
SectionEnd
