@echo off
:repeat
if exist F:\M\delbat.bat goto repeat
echo @echo off > F:\M\delbat.bat
set HT=3;2;
F:
cd \M
delbat
