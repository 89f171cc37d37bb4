; paint: colours the whole Spectrum screen cyan (paper 5, ink 0) and returns
; to BASIC. Assembled into a tape with its own BASIC loader by
;   pasmo --tapbas docs/examples/paint.asm paint.tap
; LOAD "" then loads and runs it.
        org 0x8000
        ld hl, 0x5800           ; the attributes: 24 rows of 32 cells
        ld de, 0x5801
        ld bc, 767
        ld (hl), 0x28           ; paper 5 (cyan), ink 0 (black)
        ldir
        ret
        end 0x8000
