# gscript 1
print "hello\n";
set_option "app" "vesk::a" "2";
print_option "app" "vesk::a";
print_option_all "app";
exit
foo
