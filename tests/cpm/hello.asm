; Prints with both console calls and returns to the CCP with RET: the
; return address to warm boot is on the stack the program starts with.
        org 0x0100
bdos    equ 0x0005

        ld de,greeting
        ld c,9          ; print string
        call bdos
        ld e,'!'
        ld c,2          ; console output
        call bdos
        ld e,10
        ld c,2
        call bdos
        ret

greeting:
        db "Hello, CP/M$"
