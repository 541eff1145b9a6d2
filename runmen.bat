@echo off
\MENM001.bat