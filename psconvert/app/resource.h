// Ravlin's resource ids: dialog templates, controls, menu commands and strings.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_RAVLIN_DIALOG 102
#define IDD_CONFIG 130
#define IDD_QUALITY 131
#define IDD_PAPERSIZE 133

// Icon and menu.
#define IDR_MAINFRAME 128
#define IDR_MENU 129

// Main dialog controls.
#define IDC_PROCESSED 1002
#define IDC_LOG 1003
#define IDC_FILENAME 1004
#define IDC_CLOSE 1005
#define IDC_STOP 1006
#define IDC_CLOSE_AFTER 1007
#define IDC_PROGRESS 1021

// Settings dialogs' controls.
#define IDC_QUALITY 1008
#define IDC_LIBFOLDER 1015
#define IDC_FONTFOLDER 1016
#define IDC_BROWSE_LIB 1017
#define IDC_BROWSE_FONT 1018
#define IDC_PAPER_DEFAULT 1017
#define IDC_PAPER_CUSTOM 1018
#define IDC_PAPER_WIDTH 1019
#define IDC_PAPER_HEIGHT 1020
#define IDC_VERSION 1023

// Menu commands.
#define IDM_ABOUTBOX 16
#define ID_QUALITY_SETTINGS 32771
#define ID_CONVERT 32774
#define ID_CONFIGURATION 32775
#define ID_PAPER_SETTINGS 32778

// Strings.
#define IDS_ABOUTBOX 101
#define IDS_NO_PDF 106
#define IDS_BAD_PDF 107
#define IDS_WATERMARK_FAILED 108
#define IDS_SECURITY_FAILED 109
#define IDS_INPUT_UNREADABLE 110
#define IDS_GS_FAILED 111
#define IDS_OUTPUT_IS_SOURCE 112
#define IDS_BUSY 113
#define IDS_GS_START_FAILED 114
#define IDS_STDIN_UNREADABLE 115
#define IDS_BAD_PERMISSION 116
#define IDS_OUTPUT_NO_NAME 117
#define IDS_OUTPUT_IS_FOLDER 118
#define IDS_OUTPUT_IS_LINK 119
#define IDS_OUTPUT_READ_ONLY 120
#define IDS_FOLDER_MISSING 121
#define IDS_FOLDER_NOT_WRITABLE 122
#define IDS_FOLDER_NOT_UTF8 123
#define IDS_DISK_FULL 124
#define IDS_GS_TIMED_OUT 125
#define IDS_GS_LOST 126
#define IDS_GS_INCOMPLETE 127
#define IDS_OUTPUT_NOT_REPLACED 128
#define IDS_NO_VIEWER 129
#define IDS_UNKNOWN_ARGUMENT 130
#define IDS_NO_SOURCE 131
#define IDS_WM_NOT_NUMBER 132
#define IDS_WM_SIZE 133
#define IDS_WM_TEXT_CODEPAGE 134
#define IDS_WM_FACE_CODEPAGE 135
#define IDS_WM_TEXT_ENCODING 136
#define IDS_WM_FACE_ENCODING 137
#define IDS_USAGE 138
#define IDS_WRITE_FAILED 139
#define IDS_WATERMARK_DISK_FULL 140
#define IDS_MACHINE_NOT_WRITABLE 141
#define IDS_OUTPUT_TOO_LONG 142

// Registers the dialogs, the menu and the strings in both languages (once; later calls do
// nothing). Every dialog of the program calls it before it is made.
void RavlinResources();
