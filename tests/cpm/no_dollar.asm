; Prints a string that no '$' ends: the byte 0x24 is nowhere in memory.
        org 0x0100
        ld de,text
        ld c,9
        call 0x0005
        jp 0
text:   db "abc"
