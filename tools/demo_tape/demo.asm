; The machine-code half of the demo tape: colour bands that run across the
; middle of the screen, one step a frame, with a greeting printed over them,
; until a key is pressed; then back to the BASIC program that loaded it.
; Built with pasmo into a binary that loads at 32768.

        org 32768

BAND_TOP        equ 0x5900      ; attribute of character row 8, column 0
BAND_ROWS       equ 8
CHAN_OPEN       equ 0x1601      ; ROM: open the channel in A
PR_STRING       equ 0x203C      ; ROM: print BC characters from DE
KEYBOARD        equ 0xFE        ; ULA port; A = 0 reads all eight half-rows

start:  ld a,2                  ; print on the upper screen
        call CHAN_OPEN
        ld de,greeting
        ld bc,greeting_end-greeting
        call PR_STRING
frame:  halt                    ; one step per frame (the ROM's interrupt)
        ld hl,phase
        inc (hl)
        call paint
        xor a
        in a,(KEYBOARD)
        cpl
        and 0x1F                ; a key is down when its bit reads 0
        jr z,frame
        ret

; Rows 8 to 15: each cell takes the paper of band (phase + row + column) / 2.
paint:  ld hl,BAND_TOP
        ld c,0                  ; row within the band
row:    ld a,(phase)
        add a,c
        ld e,a
        ld d,0                  ; column
        ld b,32
cell:   ld a,e
        add a,d
        rrca
        and 7
        push hl
        ld hl,bands
        add a,l
        ld l,a
        jr nc,same_page
        inc h
same_page:
        ld a,(hl)
        pop hl
        ld (hl),a
        inc hl
        inc d
        djnz cell
        inc c
        ld a,c
        cp BAND_ROWS
        jr nz,row
        ret

phase:  defb 0
; Bright papers with black ink: blue, red, magenta, green, cyan, yellow,
; white, magenta.
bands:  defb 0x48,0x50,0x58,0x60,0x68,0x70,0x78,0x58

greeting:
        defb 22,10,4,"HELLO FROM MACHINE CODE"
        defb 22,13,9,"PRESS ANY KEY"
greeting_end:
