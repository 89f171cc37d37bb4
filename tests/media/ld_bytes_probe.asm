; Calls the ROM's LD-BYTES and SA-BYTES directly, as custom loaders and
; savers do, and records what each call leaves in the registers, so that a
; load through the traps can be compared with one the ROM reads in real time.
; The second load goes on where IX stands after the first, without setting
; it again; USR returns that IX.
;
; The tape after the CODE block holds one data block for each load below, in
; this order. Each record is 12 bytes at records: F A C B E D L H IXl IXh F' A'.
        org 32768

ld_bytes        equ 0x0556
sa_bytes        equ 0x04C2
records         equ 0xB000

start:  ld hl,records
        ld (next),hl
        ld ix,0xA000            ; flag 0xFF, 1 2 3 4: loads
        ld de,4
        call load
        ld de,4                 ; 5 6 7 8: at IX as the first load left it
        call load
        ld (chained),ix
        ld ix,0xA100            ; a bad checksum
        ld de,4
        call load
        ld ix,0xA180            ; flag 0xFF where 0x00 is asked for
        ld de,4
        ld a,0x00
        scf
        call ld_bytes
        call record
        ld ix,0xA000            ; 1 2 3 4 again: verifies
        ld de,4
        call verify
        ld ix,0xA000            ; 1 2 9 4: differs at the third byte
        ld de,4
        call verify
        ld ix,0xA200            ; DE 0, block 0x00 0x00
        ld de,0
        call load
        ld ix,0xA200            ; DE 0, block 0xFF 0xFF
        ld de,0
        call load
        ld ix,0xA300            ; DE 2 from a block of three
        ld de,2
        call load
        ld ix,0xA000            ; saves the first eight bytes
        ld de,8
        ld a,0xff
        call sa_bytes
        call record
        ld bc,(chained)
        ret

load:   ld a,0xff
        scf
        call ld_bytes
        jr record
verify: ld a,0xff
        and a
        call ld_bytes
; Stores the registers at (next) and moves it on; keeps IX.
record: ld (saved_hl),hl
        ld (saved_de),de
        ld (saved_bc),bc
        ld (saved_ix),ix
        push af
        pop hl
        ld (saved_af),hl
        ex af,af'
        push af
        pop hl
        ld (saved_af_alt),hl
        ex af,af'
        ld hl,saved_af
        ld de,(next)
        ld bc,12
        ldir
        ld (next),de
        ret

next:           dw 0
chained:        dw 0
saved_af:       dw 0
saved_bc:       dw 0
saved_de:       dw 0
saved_hl:       dw 0
saved_ix:       dw 0
saved_af_alt:   dw 0
        end
