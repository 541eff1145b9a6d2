@echo off
echo x > pipe.txt
echo y >> PIPE.TXT
type < pipe.txt
copy pipe.txt c:\copy.txt
copy data.txt+pipe.txt joined.txt
call pipe
pipe
call dir
call sub\inner
del pipe.txt
copy data.txt sub
cd sub
del *.*
