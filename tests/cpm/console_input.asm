; Asks for BDOS function 1, console input, which the runner does not serve.
        org 0x0100
        ld c,1
        call 0x0005
        jp 0
