// The program's memory block, the DOS memory that the program holds.
#pragma once

namespace runtime {

// Start-up, after the console reads the display: the memory that DOS gave
// must reach the top of the stack ("Out of memory"), then the block is grown
// to the largest that DOS can give (DOS memory-arena error, Far heap corrupt).
void memory_block_start_up();

// Around a child program: given back to DOS before it, taken back after (DOS
// memory-arena error, Far heap corrupt, Out of memory).
void give_back_memory();
void take_back_memory();

}  // namespace runtime
