[playlist]
NumberOfEntries=2
File1=http://example.com/a
Title1=A
File2=http://example.com/b
