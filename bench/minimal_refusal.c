/* The yardstick of bench_accept_answers: the smallest program that gives accept.cgi's refusal,
   a C program linked as C programs usually are (dynamically, with the C library only). */
#include <stdio.h>

int main(void) {
  fputs("Status: 403 Forbidden\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\nAccess denied\n", stdout);
  return 0;
}
