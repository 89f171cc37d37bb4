; A known count: LD SP,(nn) 20; LD B,n 7; DJNZ 9 x 13 + 8; LD C,n 7; LD E,n 7; the BDOS
; call (CALL 17, JP 10, the trap's OUT 11, RET 10); JP 0 10: 224 T-states.
; It also takes its stack from the BDOS address at 0x0006, as most
; programs do.
        org 0x0100
        ld sp,(0x0006)  ; 20
        ld b,10
wait:   djnz wait
        ld c,2
        ld e,'x'
        call 0x0005
        jp 0
