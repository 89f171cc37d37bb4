; Stops the processor with interrupts off.
        org 0x0100
        di
        halt
