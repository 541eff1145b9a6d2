sort < a | head -n 2 > "b c"
call x
copy a b > nul
%PATH% %%
