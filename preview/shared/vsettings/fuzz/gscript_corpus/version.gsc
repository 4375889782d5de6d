# gscript 2
                              
