# gscript 1
print hello;
print "a" "b"
