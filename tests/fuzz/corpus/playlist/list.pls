[playlist]
File1=a.mp3
Title1=A
File2=http://example.com/s
Length2=-1
NumberOfEntries=2
Version=2
