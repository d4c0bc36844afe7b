#pragma once
// Key-value store with the call shape of a flash key-value library, kept as one ordinary file per
// key in "<home>/<namespace>". Results: 0 success, 1 not opened or bad argument, -1 I/O failure
// (a missing file reads as -1 without a message: nothing stored yet).
#include <cstddef>
#include <cstdint>
#include <string>

using nvs_handle_t = uint32_t;
using esp_err_t = int;
enum nvs_open_mode_t { NVS_READONLY, NVS_READWRITE };
// No value is stored under the key.
constexpr esp_err_t ESP_ERR_NVS_NOT_FOUND = 0x1102;

extern char nvs_path[256];
extern int nvs_initialized;

esp_err_t nvs_flash_init();
esp_err_t nvs_open(const char* name, nvs_open_mode_t mode, nvs_handle_t* handle);
// Reads the whole file into `buffer` (*size bytes available); the rest of the buffer is zeroed.
esp_err_t nvs_get_blob(nvs_handle_t handle, const char* key, void* buffer, size_t* size);
// Reads a stored text into `buffer` (*size bytes available) and terminates it at the bytes read.
esp_err_t nvs_get_str(nvs_handle_t handle, const char* key, char* buffer, size_t* size);
esp_err_t nvs_set_blob(nvs_handle_t handle, const char* key, const void* buffer, int length);
esp_err_t nvs_set_str(nvs_handle_t handle, const char* key, const char* text);
// Writes go through "<key>.tmp", which is freed first of whatever stands there (a folder with
// content is set aside as nvs_set_aside does, and so is a folder in the key's own place), and are
// durable (the directory flushed after the rename) when they return 0. A failed write logs nothing: nvs_last_errno tells why.
// The system error number behind this thread's last failed write (-1 from nvs_set_blob or
// nvs_set_str) or failed nvs_open (ENOTDIR: something else has the directory's name): ENOSPC
// when the disk is full, EROFS when it is read-only; EIO when the system gave none.
int nvs_last_errno();
// 0 when a file is stored under `key` (readable or not), ESP_ERR_NVS_NOT_FOUND when none is,
// -1 when that cannot be told, 1 when not opened.
esp_err_t nvs_find_key(nvs_handle_t handle, const char* key);
// Removes the file of `key`; ESP_ERR_NVS_NOT_FOUND when there was none.
esp_err_t nvs_erase_key(nvs_handle_t handle, const char* key);
// Makes every write, rename and removal so far durable (the directory's entries reach the disk),
// so that a power cut cannot keep a later change without an earlier one.
esp_err_t nvs_commit(nvs_handle_t handle);
// Renames the file of `key` to "<key>.bad", or to "<key>.bad.1", "<key>.bad.2", ... when that name
// is taken (nothing set aside earlier is replaced), so that a value that could not be used is kept
// for inspection instead of being overwritten. The name used goes to `*aside` when given.
esp_err_t nvs_set_aside(nvs_handle_t handle, const char* key, std::string* aside = nullptr);
// Removes the temporary files ("<key>.tmp") that writes cut short by a kill or a power cut left
// behind; a folder of that name with content is kept aside as "<key>.tmp.bad" (or the first free
// "<key>.tmp.bad.N"). The number removed, or -1 when the directory cannot be read (logged).
int nvs_remove_temporaries(nvs_handle_t handle);
