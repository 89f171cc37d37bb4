; Stripes that only the beam sees. Every frame the program paints the
; attribute rows in the top border, even rows red paper and odd rows blue;
; once the beam is in row 6 it paints rows 12-23 again, even rows green and
; odd rows magenta; and it puts each row back to white paper after the beam
; has left it. Screen memory is all white paper at the end of every frame.
;
; Timing: every wait only has a lower bound (a row is put back no earlier
; than two lines after its last line is fetched on any model, whatever the
; interrupt routine takes), so memory contention, which only makes the
; program later, cannot break it. One row every 1844 T-states: at least the
; 8 lines of the 128K (1824).
        org 0x8000

white   equ 0x38                ; black ink, white paper
red     equ 0x10
blue    equ 0x08
green   equ 0x20
magenta equ 0x18

        include "wait_macro.inc"

; 16 PUSH HL: one attribute row below SP.
row     macro
        rept 16
        push hl
        endm
        endm

start:  di
        ld hl,0x4000            ; bitmap clear: every cell shows its paper
        ld de,0x4001
        ld bc,0x17FF
        ld (hl),0
        ldir
        ld hl,0x5800
        ld de,0x5801
        ld bc,0x02FF
        ld (hl),white
        ldir

frame:  ei
        halt                    ; the frame's start, then the ROM's interrupt
        di
        ld (saved_sp),sp
        ld sp,0x5B00            ; rows 23 to 0, from the end of the attributes
        ld d,12
paint:  ld hl,blue * 0x101      ; odd rows
        row
        ld hl,red * 0x101       ; even rows
        row
        dec d
        jr nz,paint             ; about 4700 T-states in all

        ; The first put-back no earlier than 16542: row 0 is fetched until
        ; 16086 on the 128K (16032 on the 48K), two lines more.
        wait 456
        ld ix,0x5820            ; the end of row 0
        ld hl,white * 0x101
        ld e,6
back1:  ld sp,ix                ; 10
        row                     ; 176
        ld bc,32                ; 10
        add ix,bc               ; 15
        wait 62                 ; 1617
        dec e                   ; 4
        jr nz,back1             ; 12: 1844 a row

        ; The beam is in row 6 or later, well above row 12 (line 96).
        ld sp,0x5B00
        ld d,6
repaint: ld hl,magenta * 0x101
        row
        ld hl,green * 0x101
        row
        dec d
        jr nz,repaint
        ld hl,white * 0x101

        ld e,18
back2:  ld sp,ix
        row
        ld bc,32
        add ix,bc
        wait 62
        dec e
        jr nz,back2

        ld sp,(saved_sp)
        jp frame

saved_sp:
        dw 0
