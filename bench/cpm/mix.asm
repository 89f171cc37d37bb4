; A processor benchmark as a CP/M program: rounds of the work real Z80
; programs spend their time in (loads, 8- and 16-bit arithmetic, logic,
; rotates and shifts, bit operations, jumps, calls and returns, block moves
; and searches, indexed access, the stack), each round over a 256-byte
; buffer. At the end it prints a checksum of everything it computed, so two
; processors that run it can be compared on their results as well as their
; speed. Ends with JP 0.
        org 0x0100

bdos    equ 0x0005
rounds  equ 15000

start:  ld sp,(0x0006)
        ld hl,rounds
        ld (count),hl
        ld hl,0x1234
        ld (seed),hl

round:  call generate
        call arithmetic
        call shifts
        call words
        call blocks
        call branches
        ld hl,(count)
        dec hl
        ld (count),hl
        ld a,h
        or l
        jp nz,round

        ld de,done
        ld c,9
        call bdos
        ld hl,(check)
        call print_hex
        ld de,newline
        ld c,9
        call bdos
        jp 0

; Fills the buffer with a 16-bit linear feedback shift register: taps on
; bits 15, 13, 12 and 10, shifted left through the carry.
generate:
        ld hl,(seed)
        ld ix,buffer
        ld b,0
gen_next:
        ld a,h
        rrca
        rrca
        xor h
        rrca
        xor h
        rrca
        rrca
        xor h
        rrca
        rrca
        rla             ; the feedback bit into the carry
        adc hl,hl       ; shift it in (ADC HL,HL keeps bit 0 = carry)
        ld (ix+0),l
        inc ix
        djnz gen_next
        ld (seed),hl
        ret

; 8-bit arithmetic and logic over the buffer through IX and IY, with
; the result folded into the checksum.
arithmetic:
        ld ix,buffer
        ld iy,buffer+128
        ld hl,buffer+64
        ld b,128
        ld c,0x5A
        xor a
arith_next:
        add a,(ix+0)
        adc a,(iy+1)
        sub c
        sbc a,(hl)
        and 0xF7
        or b
        xor (ix+3)
        cp 0x80
        jr c,arith_low
        neg
arith_low:
        inc a
        daa
        ld d,a
        cpl
        ld e,a
        ld a,d
        dec e
        add a,e
        ld (iy+0),a
        inc ix
        inc iy
        inc l
        djnz arith_next
        ld hl,(check)
        ld e,a
        ld d,0
        add hl,de
        ld (check),hl
        ret

; Rotates, shifts and bit operations, on registers and on memory.
shifts:
        ld hl,buffer
        ld b,0
shift_next:
        ld a,(hl)
        rlc a
        rr d
        sla e
        sra a
        srl d
        rl (hl)
        rrc (hl)
        bit 3,a
        jr z,shift_clear
        set 5,(hl)
        res 1,e
        jr shift_on
shift_clear:
        res 5,(hl)
        set 1,e
shift_on:
        ld a,e
        rld
        rrd
        xor d
        ld (hl),a
        inc hl
        djnz shift_next
        ret

; 16-bit arithmetic, exchanges and the stack.
words:
        ld hl,buffer
        ld b,64
        ld de,0
words_next:
        push bc
        ld c,(hl)
        inc hl
        ld b,(hl)
        inc hl
        ex de,hl
        add hl,bc
        adc hl,de
        sbc hl,bc
        push hl
        ex (sp),hl
        inc hl
        ex (sp),hl
        pop hl
        ex de,hl
        exx
        ld hl,(check)
        inc hl
        ld (check),hl
        exx
        pop bc
        djnz words_next
        ld hl,(check)
        add hl,de
        ld (check),hl
        ret

; Block moves and searches: copy the buffer up and back down, look for a
; byte in it.
blocks:
        ld hl,buffer
        ld de,copy
        ld bc,256
        ldir
        ld hl,copy+255
        ld de,buffer+255
        ld bc,128
        lddr
        ld hl,buffer
        ld bc,256
        ld a,(seed)
        cpir
        ld a,c
        ld hl,(check)
        xor l
        ld l,a
        ld (check),hl
        ret

; Jumps, conditional calls and returns, DJNZ.
branches:
        ld hl,buffer
        ld b,0
branch_next:
        ld a,(hl)
        or a
        call p,positive
        call m,negative
        and 3
        jp z,branch_zero
        dec a
        jp nz,branch_on
        ex af,af'
        inc a
        ex af,af'
        jr branch_on
branch_zero:
        inc c
branch_on:
        inc hl
        djnz branch_next
        ld hl,(check)
        ld a,c
        add a,l
        ld l,a
        ld (check),hl
        ret

positive:
        inc d
        ret nz
        inc e
        ret

negative:
        dec d
        ret po
        dec e
        ret

; Prints HL as four hexadecimal digits.
print_hex:
        ld a,h
        call print_byte
        ld a,l
print_byte:
        push af
        rrca
        rrca
        rrca
        rrca
        call print_digit
        pop af
print_digit:
        and 0x0F
        add a,0x90
        daa
        adc a,0x40
        daa
        push hl
        ld e,a
        ld c,2
        call bdos
        pop hl
        ret

done:   db "mix checksum $"
newline: db 13,10,"$"

count:  dw 0
seed:   dw 0
check:  dw 0
buffer: ds 256
copy:   ds 256
