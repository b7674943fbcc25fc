// Texts of the settings screens that the shared catalogues do not hold yet, in all nine
// languages. They are added only where a catalogue lacks the key, so a catalogue that gains
// one takes precedence.
import i18n from "../../i18n";

type Texts = Record<string, string>;

const TEXTS: Record<string, Texts> = {
  en: {
    "settings.engineUnavailable": "Not in this version",
    "settings.engineUnavailableHint":
      "This version of Glimmerfold does not include this engine yet. Everything else works without it.",
    "automation.planRequired": "Please choose a plan for this folder.",
    "automation.nestedDir":
      "This folder overlaps the watch folder {{dir}}. Choose a folder outside it.",
    "automation.insideOutput":
      "This folder lies inside the output folder {{dir}}, whose files are never processed. Choose another folder.",
  },
  "zh-CN": {
    "settings.engineUnavailable": "此版本不可用",
    "settings.engineUnavailableHint": "此版本的 Glimmerfold 尚未包含该引擎，其他功能不受影响。",
    "automation.planRequired": "请为此文件夹选择一个方案。",
    "automation.nestedDir": "此文件夹与监视文件夹 {{dir}} 重叠，请选择其外的文件夹。",
    "automation.insideOutput":
      "此文件夹位于输出文件夹 {{dir}} 内，其中的文件不会被处理，请选择其他文件夹。",
  },
  "zh-HK": {
    "settings.engineUnavailable": "此版本不提供",
    "settings.engineUnavailableHint": "此版本的 Glimmerfold 尚未包含此引擎，其他功能不受影響。",
    "automation.planRequired": "請為此資料夾選擇一個方案。",
    "automation.nestedDir": "此資料夾與監察資料夾 {{dir}} 重疊，請選擇其外的資料夾。",
    "automation.insideOutput":
      "此資料夾位於輸出資料夾 {{dir}} 內，其中的檔案不會被處理，請選擇其他資料夾。",
  },
  "zh-TW": {
    "settings.engineUnavailable": "此版本不提供",
    "settings.engineUnavailableHint": "此版本的 Glimmerfold 尚未包含此引擎，其他功能不受影響。",
    "automation.planRequired": "請為此資料夾選擇一個方案。",
    "automation.nestedDir": "此資料夾與監看資料夾 {{dir}} 重疊，請選擇其外的資料夾。",
    "automation.insideOutput":
      "此資料夾位於輸出資料夾 {{dir}} 內，其中的檔案不會被處理，請選擇其他資料夾。",
  },
  fr: {
    "settings.engineUnavailable": "Indisponible dans cette version",
    "settings.engineUnavailableHint":
      "Cette version de Glimmerfold n’inclut pas encore ce moteur. Tout le reste fonctionne sans lui.",
    "automation.planRequired": "Veuillez choisir un plan pour ce dossier.",
    "automation.nestedDir":
      "Ce dossier chevauche le dossier surveillé {{dir}}. Choisissez un dossier en dehors de celui-ci.",
    "automation.insideOutput":
      "Ce dossier se trouve dans le dossier de sortie {{dir}}, dont les fichiers ne sont jamais traités. Choisissez un autre dossier.",
  },
  de: {
    "settings.engineUnavailable": "In dieser Version nicht verfügbar",
    "settings.engineUnavailableHint":
      "Diese Version von Glimmerfold enthält diese Engine noch nicht. Alles andere funktioniert auch ohne sie.",
    "automation.planRequired": "Bitte wählen Sie einen Plan für diesen Ordner.",
    "automation.nestedDir":
      "Dieser Ordner überschneidet sich mit dem überwachten Ordner {{dir}}. Wählen Sie einen Ordner außerhalb davon.",
    "automation.insideOutput":
      "Dieser Ordner liegt im Ausgabeordner {{dir}}, dessen Dateien nie verarbeitet werden. Wählen Sie einen anderen Ordner.",
  },
  ja: {
    "settings.engineUnavailable": "このバージョンでは利用できません",
    "settings.engineUnavailableHint":
      "このバージョンの Glimmerfold にはこのエンジンがまだ含まれていません。その他の機能はそのまま使えます。",
    "automation.planRequired": "このフォルダーに適用するプランを選択してください。",
    "automation.nestedDir":
      "このフォルダーは監視フォルダー {{dir}} と重なっています。その外側のフォルダーを選択してください。",
    "automation.insideOutput":
      "このフォルダーは出力フォルダー {{dir}} の中にあり、そのファイルは処理されません。別のフォルダーを選択してください。",
  },
  ko: {
    "settings.engineUnavailable": "이 버전에서는 사용할 수 없음",
    "settings.engineUnavailableHint":
      "이 버전의 Glimmerfold에는 아직 이 엔진이 포함되어 있지 않습니다. 다른 기능은 그대로 사용할 수 있습니다.",
    "automation.planRequired": "이 폴더에 적용할 플랜을 선택하세요.",
    "automation.nestedDir": "이 폴더는 감시 폴더 {{dir}}와(과) 겹칩니다. 그 바깥의 폴더를 선택하세요.",
    "automation.insideOutput":
      "이 폴더는 출력 폴더 {{dir}} 안에 있어 파일이 처리되지 않습니다. 다른 폴더를 선택하세요.",
  },
  ru: {
    "settings.engineUnavailable": "Недоступно в этой версии",
    "settings.engineUnavailableHint":
      "Эта версия Glimmerfold пока не включает этот движок. Всё остальное работает без него.",
    "automation.planRequired": "Выберите план для этой папки.",
    "automation.nestedDir":
      "Эта папка пересекается с отслеживаемой папкой {{dir}}. Выберите папку вне её.",
    "automation.insideOutput":
      "Эта папка находится внутри папки вывода {{dir}}, файлы в которой никогда не обрабатываются. Выберите другую папку.",
  },
};

export const EXTRA_TEXTS: Readonly<Record<string, Texts>> = TEXTS;

for (const [lng, texts] of Object.entries(TEXTS)) {
  for (const [key, text] of Object.entries(texts)) {
    if (i18n.getResource(lng, "translation", key) === undefined) {
      i18n.addResource(lng, "translation", key, text);
    }
  }
}
