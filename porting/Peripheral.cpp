#include "porting/Peripheral.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

void* map_peripheral(uint32_t offset, uint32_t length) {
  int fd = open("/dev/mem", O_RDWR | O_SYNC);
  if (fd < 0) {
    perror("Error opening /dev/mem - are you root?");
    return nullptr;
  }
  void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
  close(fd);
  if (map == MAP_FAILED) {
    perror("mmap failed");
    return nullptr;
  }
  return map;
}

void setIrqAffinity(int irq, const char* pathFormat) {
  constexpr const char* TAG = "Affinity set";
  char path[128];
  snprintf(path, sizeof(path), pathFormat, irq);
  FILE* file = fopen(path, "w");
  if (file == nullptr) {
    printf("ERROR (%s): can not open file\n", TAG);
    return;
  }
  if (fprintf(file, "8\n") < 0) printf("ERROR (%s): can not print file\n", TAG);
  fclose(file);
}
