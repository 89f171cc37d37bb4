; The program the scripted monitor session studies: it fills a buffer
; through a subroutine and stores a sum, which the session watches.
        org 8000h
start:  di
        ld sp,stack_top
        ld a,3
main:   ld hl,buffer
        call fill
        ld b,a
        ld a,(buffer)
        add a,b
        ld (result),a
done:   jr done

; Fills the four bytes at HL with A.
fill:   ld b,4
fill_loop:
        ld (hl),a
        inc hl
        djnz fill_loop
        ret

result: defb 0
buffer: defs 4
        defs 32
stack_top:
