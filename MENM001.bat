@del \runmen.bat > nul
x
@echo off
:repeat
if exist \delbat.bat goto repeat
echo @echo off > \delbat.bat
echo del \MENM001.bat >> \delbat.bat
cls
set HT=1;

cd 
delbat
