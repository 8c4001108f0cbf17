// The texts the document converter shows, exactly as its users know them.
#pragma once

namespace halvex {

inline constexpr char kCaption[] = "Tessary Lumora";
inline constexpr char kErrorCaption[] = "Tessary Lumora Error";

inline constexpr char kMsgBadInstallation[] =
    "Tessary Lumora의 설치가 잘못되었습니다. 다시 설치해 주십시오.";
inline constexpr char kMsgOleFailed[] = "Failed to initialize OLE";

inline constexpr char kMsgNoSource[] = "변환할 파일 경로가 지정되지 않았습니다.";
inline constexpr char kMsgNoTarget[] = "저장할 파일 경로가 지정되지 않았습니다.";
inline constexpr char kMsgTargetOpenTail[] = "' 파일이 열려있습니다.";
inline constexpr char kMsgFolderMissingTail[] = "' 폴더가 존재하지 않습니다.";
inline constexpr char kMsgSourceOpenTail[] = "' 파일이 열려있거나, 올바르지 않는 파일입니다.";
inline constexpr char kMsgTargetIsSource[] = "변환할 문서와 저장할 PDF 파일이 같습니다.";
inline constexpr char kMsgNoDriver[] = "Invalid installation : Tessary Vexa Driver";
inline constexpr char kMsgFailed[] = "변환에 실패하였습니다.";
inline constexpr char kMsgDone[] = "변환이 성공적으로 완료되었습니다.";

inline constexpr char kMsgNoWord[] = "MS Word가 시스템에 설치 되어야 합니다.";
inline constexpr char kMsgNoExcel[] = "MS Excel이 시스템에 설치 되어야 합니다.";

} // namespace halvex
