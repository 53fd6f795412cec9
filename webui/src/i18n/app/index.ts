// The signed-in screens' texts join the tables when their chunk loads. Imported first by the
// signed-in application, before any module that shows a text.
import { registerTexts } from '../texts';
import { appEn } from './en';
import { appRu } from './ru';

registerTexts({ en: appEn, ru: appRu });
