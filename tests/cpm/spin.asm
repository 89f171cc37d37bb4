; Never ends: JR to itself, 12 T-states a pass.
        org 0x0100
spin:   jr spin
